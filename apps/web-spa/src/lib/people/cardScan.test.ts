import { describe, expect, it } from "vitest";
import { applyToForm, base64Of, confidenceText, downsampledSize, fieldText, nonEmptyFields, scannedFrom } from "./cardScan";
import { shrinkForUpload, type ImageTools } from "./cardImage";

describe("card fields", () => {
  it("counts a field only when it has a text or at least one number", () => {
    expect(nonEmptyFields({ name: "", company: null, title: undefined, email: "a@b.c", phone: [], address: "x" })).toEqual([
      "email",
      "address",
    ]);
    expect(nonEmptyFields({ phone: ["1"], name: "王五" })).toEqual(["name", "phone"]);
    expect(nonEmptyFields({ phone: [] })).toEqual([]);
  });

  it("joins phone numbers with ' / '", () => {
    expect(fieldText({ phone: ["138", "010-1"] }, "phone")).toBe("138 / 010-1");
  });

  it("writes non-empty fields over the form and leaves the rest (nickname included)", () => {
    const form = { nickname: "老王", name: "旧名", company: "旧公司", email: "old@x", phone: "1" };
    expect(applyToForm(form, { name: "王五", company: "", email: null, phone: ["138", "139"], title: "经理" })).toEqual({
      nickname: "老王",
      name: "王五",
      company: "旧公司",
      email: "old@x",
      phone: "138 / 139",
      title: "经理",
    });
    // Limited to ticked fields.
    expect(applyToForm(form, { name: "王五", email: "new@x", phone: [] }, ["name"])).toEqual({ ...form, name: "王五" });
    // Nothing recognised: nothing changes.
    expect(applyToForm(form, { phone: [] })).toEqual(form);
  });

  it("hands over a missing phone list as an empty one", () => {
    expect(scannedFrom({ raw_text: "", avg_confidence: 1, langs_actual: [], fields: { name: "a", phone: null } })).toEqual({
      name: "a",
      company: undefined,
      title: undefined,
      email: undefined,
      address: undefined,
      phone: [],
    });
  });
});

describe("confidence line", () => {
  it.each([
    [0.925, ["ch", "en"], "置信度 93% · ch+en"],
    [null, [], "置信度 0%"],
    [1, ["ch"], "置信度 100% · ch"],
    [0.004, [], "置信度 0%"],
  ])("%s %j → %s", (avg, langs, text) => {
    expect(confidenceText({ avg_confidence: avg, langs_actual: langs })).toBe(text);
  });
});

describe("image preparation", () => {
  it("strips a data URL to its Base64 text, at the first comma", () => {
    expect(base64Of("data:image/png;base64,AAA,B")).toBe("AAA,B");
    expect(base64Of("QUJD")).toBe("QUJD");
  });

  it.each([
    [1600, 5000, null],
    [3200, 2000, { width: 1600, height: 1000 }],
    [4000, 2999, { width: 1600, height: 1200 }],
    [1601, 1, { width: 1600, height: 1 }],
  ])("a %i×%i photo is drawn at %j", (w, h, out) => {
    expect(downsampledSize(w, h)).toEqual(out);
  });

  function fakeTools(width: number, height: number, encoded: Blob | null = new Blob(["small"])) {
    const drawn: Array<[number, number, string, number]> = [];
    const tools: ImageTools = {
      measure: async () => ({ width, height, image: "img" }),
      encode: async (_img, w, h, type, q) => {
        drawn.push([w, h, type, q]);
        return encoded;
      },
      readDataUrl: async () => "data:x;base64,AA",
    };
    return { tools, drawn };
  }
  // A file that only claims its size: the rules look at nothing else before drawing.
  const sized = (n: number, type = "image/jpeg") =>
    Object.defineProperty(new File(["x"], "card.jpg", { type }), "size", { value: n }) as File;

  it("refuses one byte over 10 MiB and accepts exactly 10 MiB", async () => {
    const { tools } = fakeTools(3200, 2000);
    await expect(shrinkForUpload(sized(10 * 1024 * 1024 + 1), tools)).rejects.toThrow("图片过大，请压缩到 10MB 以下");
    const out = await shrinkForUpload(sized(10 * 1024 * 1024), tools);
    expect(out.name).toBe("card.jpg");
    expect(out.type).toBe("image/jpeg");
    expect(out.size).toBe(5);
  });

  it("sends small files and narrow photos unchanged; shrinks wide large ones at quality 0.85", async () => {
    const small = sized(2 * 1024 * 1024);
    const wideSmall = fakeTools(5000, 3000);
    expect(await shrinkForUpload(small, wideSmall.tools)).toBe(small);
    expect(wideSmall.drawn).toEqual([]);

    const narrowLarge = sized(3 * 1024 * 1024);
    const narrow = fakeTools(1600, 4000);
    expect(await shrinkForUpload(narrowLarge, narrow.tools)).toBe(narrowLarge);
    expect(narrow.drawn).toEqual([]);

    const wide = fakeTools(4000, 2999);
    await shrinkForUpload(sized(3 * 1024 * 1024, "image/webp"), wide.tools);
    expect(wide.drawn).toEqual([[1600, 1200, "image/webp", 0.85]]);
  });

  it("reports an encoder that gives nothing, and a picture that cannot be loaded", async () => {
    await expect(shrinkForUpload(sized(3 * 1024 * 1024), fakeTools(3200, 2000, null).tools)).rejects.toThrow("downsample failed");
    const broken: ImageTools = {
      ...fakeTools(1, 1).tools,
      measure: () => Promise.reject(new Error("image load failed")),
    };
    await expect(shrinkForUpload(sized(3 * 1024 * 1024), broken)).rejects.toThrow("image load failed");
  });
});
