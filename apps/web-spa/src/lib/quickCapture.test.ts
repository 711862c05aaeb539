import { describe, expect, it } from "vitest";
import { contactNamesOf, contactOption, cutUtf16, fromLocalInput, toLocalInput } from "./quickCapture";

describe("cutUtf16", () => {
  const face = "😀"; // two UTF-16 units
  it.each([
    ["short text stays whole", "开会", 80, "开会"],
    ["exactly the limit stays whole", "a".repeat(80), 80, "a".repeat(80)],
    ["cut at the limit", "a".repeat(100), 80, "a".repeat(80)],
    ["a pair split by the limit is left out", "a".repeat(79) + face + "b", 80, "a".repeat(79)],
    ["a pair ending at the limit is kept", "a".repeat(78) + face + "b", 80, "a".repeat(78) + face],
    ["a ZWJ sequence cut inside its last pair keeps whole pairs", "👩‍💻".repeat(30), 79, "👩‍💻".repeat(15) + "👩\u200d"],
  ])("%s", (_name, text, max, want) => {
    const got = cutUtf16(text, max);
    expect(got).toBe(want);
    // A lone surrogate cannot be encoded.
    expect(() => encodeURIComponent(got)).not.toThrow();
  });
});

describe("local time field", () => {
  it("round-trips a UTC instant through the local field form", () => {
    const iso = "2024-05-07T07:00:00.000Z";
    const local = toLocalInput(iso);
    expect(local).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/);
    expect(fromLocalInput(local)).toBe(iso);
  });
  it.each([[""], ["garbage"], ["2024-02-30T10:00"], ["2024-13-01T10:00"]])("refuses %j", (v) => {
    expect(fromLocalInput(v)).toBeNull();
  });
  it("shows nothing for no time or an unreadable one", () => {
    expect(toLocalInput(null)).toBe("");
    expect(toLocalInput("not a time")).toBe("");
  });
});

describe("helpers", () => {
  it("derives names and picker options from contacts", () => {
    const list = [
      { id: "a", nickname: "老王", name: "王五" },
      { id: "b", nickname: "Ann", name: "" },
      { id: "c", nickname: "", name: null },
      { id: "d", nickname: "同名", name: "同名" },
    ];
    expect(contactNamesOf(list)).toEqual(["老王", "王五", "Ann", "", "同名", "同名"]);
    expect(list.map(contactOption).map((o) => [o.label, o.sublabel])).toEqual([
      ["老王", "王五"],
      ["Ann", null],
      ["?", null],
      ["同名", null],
    ]);
  });
});
