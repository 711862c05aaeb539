import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { CardScanner } from "./CardScanner";
import { RescanCardModal, type RescanConfirm } from "./RescanCardModal";
import type { ImageTools } from "../../lib/people/cardImage";

afterEach(cleanup);

const tools: ImageTools = {
  measure: async () => ({ width: 800, height: 500, image: null }),
  encode: async () => new Blob(["x"]),
  readDataUrl: async (f) => "data:image/png;base64," + (f as File).name,
};

function card(fields: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  return {
    raw_text: "王五\n某某公司\n138",
    lines: [],
    fields: { phone: [], ...fields },
    avg_confidence: 0.925,
    langs: "ch",
    langs_actual: ["ch", "en"],
    ...extra,
  };
}

function pick(name: string, size = 10) {
  const input = screen.getByTestId("card-file") as HTMLInputElement;
  const file = Object.defineProperty(new File(["x"], name, { type: "image/png" }), "size", { value: size });
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  fireEvent.change(input);
}

describe("CardScanner", () => {
  it("sends the bare Base64 text, shows the fields, confidence and languages, and applies them", async () => {
    const recognize = vi.fn(async () => card({ name: "王五", company: "", phone: ["138", "139"], email: null }));
    const onApply = vi.fn();
    render(<CardScanner onApply={onApply} tools={tools} recognize={recognize} />);
    expect(screen.getByRole("button", { name: "📷 扫名片" })).toBeTruthy();
    const input = screen.getByTestId("card-file") as HTMLInputElement;
    expect(input.accept).toBe("image/png,image/jpeg,image/webp,image/gif");
    expect(input.getAttribute("capture")).toBe("environment");
    pick("a.png");
    await screen.findByText("置信度 93% · ch+en");
    expect(recognize).toHaveBeenCalledWith("a.png");
    expect(screen.getByRole("button", { name: "换一张" })).toBeTruthy();
    expect(screen.getByText("王五")).toBeTruthy();
    expect(screen.getByText("138 / 139")).toBeTruthy();
    expect(screen.queryByText("公司")).toBeNull();
    expect(screen.queryByText("邮箱")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "应用到表单" }));
    expect(onApply).toHaveBeenCalledWith({
      name: "王五",
      company: "",
      title: undefined,
      email: null,
      address: undefined,
      phone: ["138", "139"],
    });
    // The same file again is a new recognition.
    pick("a.png");
    await waitFor(() => expect(recognize).toHaveBeenCalledTimes(2));
  });

  it("refuses a file over 10 MiB without sending it, and shows a failed recognition's text", async () => {
    const recognize = vi.fn(async () => {
      throw "parse ocr response: missing field `fields`";
    });
    render(<CardScanner onApply={() => undefined} tools={tools} recognize={recognize} />);
    pick("big.png", 10 * 1024 * 1024 + 1);
    await screen.findByText("图片过大，请压缩到 10MB 以下");
    expect(recognize).not.toHaveBeenCalled();
    pick("b.png");
    await screen.findByText("parse ocr response: missing field `fields`");
    expect(screen.getByAltText("名片")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "应用到表单" })).toBeNull();
  });

  it("shows that it is working while the answer is awaited; only the newest pick's answer counts", async () => {
    const answers: Array<(v: unknown) => void> = [];
    const recognize = vi.fn(() => new Promise((res) => answers.push(res)));
    render(<CardScanner onApply={() => undefined} tools={tools} recognize={recognize} />);
    pick("first.png");
    await screen.findByText("识别中…");
    pick("second.png");
    await waitFor(() => expect(answers.length).toBe(2));
    await act(async () => answers[0](card({ name: "旧" })));
    expect(screen.getByText("识别中…")).toBeTruthy();
    await act(async () => answers[1](card({ name: "新" })));
    expect(screen.queryByText("识别中…")).toBeNull();
    expect(screen.getByText("新")).toBeTruthy();
    expect(screen.queryByText("旧")).toBeNull();
  });
});

describe("RescanCardModal", () => {
  const contact = { id: "c1", nickname: "老王", name: "王五", email: "", phone: "010" };

  async function scanTo(
    fields: Record<string, unknown>,
    onConfirm: (c: RescanConfirm) => Promise<unknown> = vi.fn(async (_c: RescanConfirm) => undefined),
  ) {
    const onClose = vi.fn();
    render(
      <RescanCardModal
        contact={contact}
        onClose={onClose}
        onConfirm={onConfirm}
        scannerProps={{ tools, recognize: async () => card(fields) }}
      />,
    );
    expect(screen.getByText("将覆盖「老王」的部分字段。仅勾选的字段会被更新。")).toBeTruthy();
    pick("c.png");
    fireEvent.click(await screen.findByRole("button", { name: "应用到表单" }));
    return { onClose, onConfirm };
  }

  it("ticks every recognised field, shows stored and new values, and confirms the ticked ones in order", async () => {
    const onConfirm = vi.fn(async (_c: RescanConfirm) => undefined);
    await scanTo({ name: "王小五", email: "w@x", phone: ["138", "139"] }, onConfirm);
    expect(screen.getByText("已识别 3 个字段，勾选要覆盖的项目：")).toBeTruthy();
    expect(screen.getByText("当前：王五")).toBeTruthy();
    expect(screen.getByText("当前：（空）")).toBeTruthy();
    expect(screen.getByText("新值：138 / 139")).toBeTruthy();
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, true, true]);
    fireEvent.click(boxes[1]); // email
    fireEvent.click(screen.getByRole("button", { name: "确认更新" }));
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1));
    const arg = onConfirm.mock.calls[0][0];
    expect(Object.keys(arg.picked)).toEqual(["name", "phone"]);
    expect(arg.scanned.email).toBe("w@x");
  });

  it("keeps 确认更新 disabled with nothing ticked or nothing recognised", async () => {
    await scanTo({ name: "王小五" });
    fireEvent.click(screen.getByRole("checkbox"));
    expect((screen.getByRole("button", { name: "确认更新" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "重拍" }));
    expect(screen.getByRole("button", { name: "📷 扫名片" })).toBeTruthy();
    pick("d.png");
    fireEvent.click(await screen.findByRole("button", { name: "应用到表单" }));
    expect(screen.getByText("已识别 1 个字段，勾选要覆盖的项目：")).toBeTruthy();
  });

  it("an empty scan counts 0 fields and cannot be confirmed", async () => {
    await scanTo({});
    expect(screen.getByText("已识别 0 个字段，勾选要覆盖的项目：")).toBeTruthy();
    expect(screen.queryAllByRole("checkbox")).toEqual([]);
    expect((screen.getByRole("button", { name: "确认更新" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows a failed confirmation and stays; the backdrop closes it only when not submitting", async () => {
    let fail!: (e: unknown) => void;
    const onConfirm = vi.fn(() => new Promise<undefined>((_, rej) => (fail = rej)));
    const { onClose } = await scanTo({ name: "王小五" }, onConfirm);
    fireEvent.click(screen.getByRole("button", { name: "确认更新" }));
    await screen.findByRole("button", { name: "保存中…" });
    const backdrop = document.querySelector(".overlay-backdrop") as HTMLElement;
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => fail(new Error("database is locked")));
    expect(screen.getByRole("alert").textContent).toBe("database is locked");
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
