import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import type { LumaretAdapter } from "../lib/adapter/types";
import { mdEditorAddress } from "../lib/mdEditorUrl";
import { mountRoutes } from "../test/mountRoutes";
// What the back end answered, recorded through the bridge (e2e/recordAnswers.mjs).
import recorded from "../lib/testdata/backendAnswers.json";
import { changedOnDisk, notAFile } from "../lib/recordedFailures.testdata";
import MdEditor from "./MdEditor";

afterEach(cleanup);
// The test DOM has no message boxes; each test decides the answers.
beforeEach(() => {
  window.confirm = () => false;
});

interface FileAnswer {
  content: string;
  encoding?: string;
  size_bytes?: number;
  mtime_unix_ms?: number;
  had_replacement_chars?: boolean;
}

function fakeAdapter(file: FileAnswer) {
  const md = {
    readFile: vi.fn(async () => ({
      encoding: "utf-8",
      size_bytes: file.content.length,
      mtime_unix_ms: 111,
      had_replacement_chars: false,
      bom_detected: false,
      ...file,
    })),
    writeFile: vi.fn(async (_p: string, content: string) => ({ mtime_unix_ms: 222, size_bytes: content.length })),
    addRecentFile: vi.fn(async () => []),
    checkImportStatus: vi.fn(async (): Promise<Record<string, unknown>> => recorded.md_check_import_status.never_imported),
    convertExternalFile: vi.fn(async () => ({ markdown: "# 报告", source_format: "docx", fallback_used: false })),
    saveDialog: vi.fn(async (): Promise<string | null> => null),
  };
  const adapter = {
    baseUrl: "",
    getLocalUser: async () => ({ id: "local-default", display_name: "本地用户" }),
    md,
  } as unknown as LumaretAdapter;
  return { adapter, md };
}

const renderScreen = (adapter: LumaretAdapter, path = "/x/a.md", external?: string) =>
  mountRoutes(
    adapter,
    [
      { path: "/md-editor", Component: MdEditor },
      { path: "/notes", Component: () => <h1>笔记</h1> },
    ],
    mdEditorAddress({ path, external_path: external }),
  );

async function editorView(): Promise<EditorView> {
  const el = await waitFor(() => {
    const c = document.querySelector(".cm-content");
    if (!c) throw new Error("no editor yet");
    return c as HTMLElement;
  });
  return EditorView.findFromDOM(el)!;
}

const status = () => screen.getByTestId("md-status").textContent ?? "";

describe("MdEditor screen", () => {
  it("save is off until an edit, then writes the text in the file's encoding against the read time", async () => {
    const { adapter, md } = fakeAdapter({ content: "中文", encoding: "gbk", size_bytes: 4 });
    renderScreen(adapter);
    await waitFor(() => expect(status()).toBe("/x/a.md · 0.0 KB · gbk"));
    const save = screen.getByRole("button", { name: "💾 保存" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    expect(md.addRecentFile).toHaveBeenCalledWith("/x/a.md");
    const view = await editorView();
    act(() => view.dispatch({ changes: { from: 2, insert: "!" } }));
    expect(status()).toContain("●未保存");
    fireEvent.click(save);
    await screen.findByText("已保存 (0.0 KB)");
    expect(md.writeFile).toHaveBeenCalledWith("/x/a.md", "中文!", "gbk", 111);
    expect(status()).not.toContain("●未保存");
    // The next save guards with the time of our own write.
    act(() => view.dispatch({ changes: { from: 0, insert: "#" } }));
    fireEvent.click(save);
    await waitFor(() => expect(md.writeFile).toHaveBeenLastCalledWith("/x/a.md", "#中文!", "gbk", 222));
  });

  it("a file changed on disk is overwritten only when the user agrees; refusing keeps the edit", async () => {
    const { adapter, md } = fakeAdapter({ content: "old" });
    md.writeFile.mockRejectedValueOnce(changedOnDisk());
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    renderScreen(adapter);
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("old"));
    act(() => view.dispatch({ changes: { from: 3, insert: " new" } }));
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await screen.findByText("保存失败: " + changedOnDisk().message);
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(md.writeFile).toHaveBeenCalledTimes(1);
    expect(status()).toContain("●未保存");
    expect(view.state.doc.toString()).toBe("old new");

    md.writeFile.mockRejectedValueOnce(changedOnDisk());
    confirm.mockReturnValueOnce(true);
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await screen.findByText(/^已保存/);
    expect(md.writeFile).toHaveBeenLastCalledWith("/x/a.md", "old new", "utf-8", null);
  });

  it("the first save of a converted document asks before replacing a Markdown file of that name", async () => {
    const { adapter, md } = fakeAdapter({ content: "" });
    md.writeFile.mockRejectedValueOnce(changedOnDisk());
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false);
    renderScreen(adapter, "/x/report.md", "/x/report.docx");
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("# 报告"));
    act(() => view.dispatch({ changes: { from: 4, insert: "（改）" } }));
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await screen.findByText("未保存：「report.md」已存在，保持原样。可以用「另存为」保存到别处。");
    expect(confirm.mock.calls[0][0]).toContain("「report.md」已存在");
    // Only the write that may not replace anything went out; the edit is kept, still unsaved.
    expect(md.writeFile.mock.calls).toEqual([["/x/report.md", "# 报告（改）", "utf-8", 0]]);
    expect(status()).toContain("●未保存");
    expect(view.state.doc.toString()).toBe("# 报告（改）");

    // "另存为" is at hand in the notice.
    md.saveDialog.mockResolvedValueOnce("/x/report-2.md");
    const bar = screen.getByText(/^未保存：/).parentElement!;
    fireEvent.click(within(bar).getByRole("button", { name: "💾 另存为" }));
    await screen.findByText("已另存为: /x/report-2.md");
    expect(md.writeFile).toHaveBeenLastCalledWith("/x/report-2.md", "# 报告（改）", "utf-8", null);
  });

  it("the first save of a converted document replaces the file once the user agrees", async () => {
    const { adapter, md } = fakeAdapter({ content: "" });
    md.writeFile.mockRejectedValueOnce(changedOnDisk());
    vi.spyOn(window, "confirm").mockReturnValueOnce(true);
    renderScreen(adapter, "/x/report.md", "/x/report.docx");
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("# 报告"));
    act(() => view.dispatch({ changes: { from: 4, insert: "!" } }));
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await screen.findByText(/^已保存/);
    expect(md.writeFile.mock.calls.map((c) => (c as unknown[])[3])).toEqual([0, null]);
    // Later saves guard against changes since our own write.
    act(() => view.dispatch({ changes: { from: 0, insert: "#" } }));
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await waitFor(() => expect(md.writeFile).toHaveBeenLastCalledWith("/x/report.md", "## 报告!", "utf-8", 222));
  });

  it("a freshly converted document saves without an edit; the next file opens without the saved notice", async () => {
    const { adapter, md } = fakeAdapter({ content: "b" });
    const router = renderScreen(adapter, "/x/report.md", "/x/report.docx");
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("# 报告"));
    const save = screen.getByRole("button", { name: "💾 保存" }) as HTMLButtonElement;
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await screen.findByText(/^已保存/);
    expect(md.writeFile.mock.calls).toEqual([["/x/report.md", "# 报告", "utf-8", 0]]);
    // Written: nothing is left to save until the next edit.
    expect(save.disabled).toBe(true);

    await act(() => router.navigate("/md-editor?path=" + encodeURIComponent("/x/b.md")));
    await waitFor(() => expect(status()).toContain("/x/b.md"));
    expect(screen.queryByText(/^已保存/)).toBeNull();
    expect((screen.getByRole("button", { name: "💾 保存" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("other save failures are not retried", async () => {
    const { adapter, md } = fakeAdapter({ content: "x" });
    md.writeFile.mockRejectedValueOnce(notAFile());
    const confirm = vi.spyOn(window, "confirm");
    renderScreen(adapter);
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("x"));
    act(() => view.dispatch({ changes: { from: 1, insert: "y" } }));
    fireEvent.click(screen.getByRole("button", { name: "💾 保存" }));
    await screen.findByText("保存失败: " + notAFile().message);
    expect(confirm).not.toHaveBeenCalled();
    expect(md.writeFile).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      case: "an edit",
      external: undefined,
      unsave: (view: EditorView) => act(() => view.dispatch({ changes: { from: 1, insert: "b" } })),
      text: "ab",
    },
    { case: "a converted document not yet saved", external: "/x/report.docx", unsave: () => undefined, text: "# 报告" },
  ])("leaving with $case asks, and staying keeps the text", async ({ external, unsave, text }) => {
    const { adapter } = fakeAdapter({ content: "a" });
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const router = renderScreen(adapter, external ? "/x/report.md" : "/x/a.md", external);
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe(external ? "# 报告" : "a"));
    unsave(view);
    await act(() => router.navigate("/notes"));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(router.state.location.pathname).toBe("/md-editor");
    expect(view.state.doc.toString()).toBe(text);
    await act(() => router.navigate("/notes"));
    await waitFor(() => expect(router.state.location.pathname).toBe("/notes"));
  });

  it("Ctrl+S saves once, wherever the focus is on the screen", async () => {
    const { adapter, md } = fakeAdapter({ content: "a" });
    renderScreen(adapter);
    const view = await editorView();
    await waitFor(() => expect(view.state.doc.toString()).toBe("a"));
    act(() => view.dispatch({ changes: { from: 1, insert: "b" } }));
    fireEvent.keyDown(document.body, { key: "s", ctrlKey: true });
    await screen.findByText(/^已保存 \(/);
    fireEvent.keyDown(view.contentDOM, { key: "s", ctrlKey: true });
    await waitFor(() => expect(md.writeFile).toHaveBeenCalledTimes(2));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(md.writeFile.mock.calls.map((c) => c[1])).toEqual(["ab", "ab"]);
  });

  it("a clean screen leaves without asking", async () => {
    const { adapter } = fakeAdapter({ content: "a" });
    const confirm = vi.spyOn(window, "confirm");
    const router = renderScreen(adapter);
    await editorView();
    await act(() => router.navigate("/notes"));
    await waitFor(() => expect(router.state.location.pathname).toBe("/notes"));
    expect(confirm).not.toHaveBeenCalled();
  });

  it("warns on replacement characters, and a large file disables the library button", async () => {
    const { adapter } = fakeAdapter({ content: "a\uFFFD", had_replacement_chars: true, size_bytes: 2_000_000 });
    renderScreen(adapter);
    await screen.findByText("解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码");
    await screen.findByText(/文件较大 \(1\.91 MB\)，可能影响性能；导入库按钮已禁用/);
    const lib = screen.getByRole("button", { name: "📥 转存为笔记" }) as HTMLButtonElement;
    await waitFor(() => expect(lib.title).toBe("文件 > 1 MB 不可入库"));
    expect(lib.disabled).toBe(true);
  });

  it("content with an over-long line is shown read-only instead of in the editor", async () => {
    const { adapter } = fakeAdapter({ content: "x".repeat(500_001) });
    renderScreen(adapter);
    const area = (await screen.findByRole("textbox", { name: "只读内容" })) as HTMLTextAreaElement;
    expect(area.readOnly).toBe(true);
    expect(document.querySelector(".cm-content")).toBeNull();
    expect(screen.getByText("只读").tagName).toBe("B");
  });

  // The local user is known only after the first render; it must not open the file a second time.
  it.each([
    { kind: "a Markdown file", path: "/x/a.md", external: undefined },
    { kind: "a converted document", path: "/x/report.md", external: "/x/report.docx" },
  ])("$kind is opened once although the user id arrives later", async ({ path, external }) => {
    const { adapter, md } = fakeAdapter({ content: "a" });
    let giveUser!: () => void;
    const user = new Promise<{ id: string; display_name: string }>(
      (resolve) => (giveUser = () => resolve({ id: "local-default", display_name: "本地用户" })),
    );
    (adapter as { getLocalUser: () => Promise<unknown> }).getLocalUser = () => user;
    md.checkImportStatus.mockResolvedValue(recorded.md_check_import_status.imported_lagging);
    renderScreen(adapter, path, external);
    await waitFor(() => expect(md.addRecentFile).toHaveBeenCalledTimes(1));
    giveUser();
    const lib = screen.getByRole("button", { name: "📥 转存为笔记" }) as HTMLButtonElement;
    await waitFor(() => expect(lib.disabled).toBe(false));
    if (external) {
      await waitFor(() => expect(md.convertExternalFile).toHaveBeenCalledTimes(1));
      expect(md.readFile).not.toHaveBeenCalled();
      expect(md.checkImportStatus).not.toHaveBeenCalled();
    } else {
      // The hint about a lagging note still comes, once the user is known.
      await screen.findByText("⚠️ 文件已被外部修改，笔记「周报」可能落后");
      expect(md.readFile).toHaveBeenCalledTimes(1);
      expect(md.checkImportStatus.mock.calls).toEqual([["local-default", path]]);
    }
    expect(md.addRecentFile.mock.calls).toEqual([[path]]);
  });

  it("a failed read shows the open error", async () => {
    const { adapter, md } = fakeAdapter({ content: "" });
    md.readFile.mockRejectedValueOnce(new Error("文件不存在: /x/a.md"));
    renderScreen(adapter);
    await screen.findByText("打开失败: 文件不存在: /x/a.md");
  });
});
