import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, waitFor } from "@testing-library/react";
import type { LumaretAdapter } from "../lib/adapter/types";
import { reimportPrompt } from "../lib/mdDocument";
import { useMdDocument } from "./useMdDocument";
import { deferred } from "../lib/deferred";
import { mdEditorAddress } from "../lib/mdEditorUrl";
import { mountRoutes } from "../test/mountRoutes";
import { GBK_CRLF_ANSWER, LATIN1_ANSWER } from "../lib/mdReadAnswers.testdata";
// What the back end answered, recorded through the bridge (e2e/recordAnswers.mjs).
import recorded from "../lib/testdata/backendAnswers.json";
import { changedOnDisk } from "../lib/recordedFailures.testdata";

const { never_imported: neverImported, imported_current: current, imported_lagging: lagging } = recorded.md_check_import_status;
const created = recorded.md_import_to_library.created;

afterEach(cleanup);
// The test DOM has no message boxes; a test that expects a question answers it itself.
beforeEach(() => {
  window.confirm = () => false;
});

type Answer = Record<string, unknown>;

// Each file path reads as its own name, so a late answer shows up in the text.
function fakeAdapter() {
  const log: string[] = [];
  const md = {
    readFile: vi.fn(async (p: string): Promise<Answer> => {
      log.push("read " + p);
      return { content: p, encoding: "utf-8", size_bytes: p.length, mtime_unix_ms: 111 };
    }),
    writeFile: vi.fn(async (p: string, content: string, _enc?: string | null, _expected?: number | null): Promise<Answer> => {
      log.push("write " + p);
      return { mtime_unix_ms: 222, size_bytes: content.length };
    }),
    addRecentFile: vi.fn(async (p: string) => {
      log.push("recent " + p);
      return [];
    }),
    checkImportStatus: vi.fn(async (_u: string, _p: string): Promise<Answer> => neverImported),
    importToLibrary: vi.fn(async (_input: Answer): Promise<Answer> => created),
    convertExternalFile: vi.fn(async (_p: string): Promise<Answer> => ({
      markdown: "# 报告",
      source_format: "docx",
      fallback_used: false,
    })),
    openDialog: vi.fn(async (): Promise<string | null> => null),
    saveDialog: vi.fn(async (p: string | null | undefined): Promise<string | null> => {
      log.push("save dialog " + p);
      return null;
    }),
  };
  const adapter = {
    baseUrl: "",
    getLocalUser: async () => ({ id: "local-default", display_name: "本地用户" }),
    md,
  } as unknown as LumaretAdapter;
  return { adapter, md, log };
}

let doc!: ReturnType<typeof useMdDocument>;
function Probe() {
  doc = useMdDocument();
  return null;
}

const at = (path: string, external?: string) => mdEditorAddress({ path, external_path: external });

const mount = (adapter: LumaretAdapter, url: string) =>
  mountRoutes(
    adapter,
    [
      { path: "/md-editor", Component: Probe },
      { path: "/notes/:id", Component: () => null },
    ],
    url,
  );

/** Mounted with the file open and the local user known. */
async function opened(adapter: LumaretAdapter, url: string, text: string) {
  const router = mount(adapter, url);
  await waitFor(() => expect(doc.content).toBe(text));
  await waitFor(() => expect(doc.hasUser).toBe(true));
  return router;
}

describe("useMdDocument", () => {
  describe("a late answer for a file no longer open is dropped", () => {
    const hint = lagging;
    type Held = ReturnType<typeof deferred<Answer>>;
    it.each([
      { late: "read answer", url: at("/x/a.md"), settle: (d: Held) => d.resolve({ content: "旧" }) },
      { late: "read failure", url: at("/x/a.md"), settle: (d: Held) => d.reject(new Error("坏了")) },
      { late: "conversion", url: at("/x/r.md", "/x/r.docx"), settle: (d: Held) => d.resolve({ markdown: "旧" }) },
      { late: "import status", url: at("/x/a.md"), settle: (d: Held) => d.resolve(hint) },
    ])("$late", async ({ late, url, settle }) => {
      const { adapter, md } = fakeAdapter();
      const held = deferred<Answer>();
      if (late === "conversion") md.convertExternalFile.mockReturnValueOnce(held.promise);
      else if (late === "import status") md.checkImportStatus.mockReturnValueOnce(held.promise);
      else md.readFile.mockReturnValueOnce(held.promise);
      const router = mount(adapter, url);
      if (late === "import status") await waitFor(() => expect(md.checkImportStatus).toHaveBeenCalledTimes(1));
      else await waitFor(() => expect([...md.readFile.mock.calls, ...md.convertExternalFile.mock.calls]).toHaveLength(1));

      await act(() => router.navigate(at("/x/b.md")));
      await waitFor(() => expect(doc.content).toBe("/x/b.md"));
      await act(async () => settle(held));
      await act(() => new Promise((r) => setTimeout(r, 0)));

      expect(doc).toMatchObject({ path: "/x/b.md", content: "/x/b.md", error: null, notice: null, facts: null });
      expect(doc.unwritten).toBe(false);
    });
  });

  it("converts a document on opening, and reconverts it on request, dropping edits", async () => {
    const { adapter, md } = fakeAdapter();
    await opened(adapter, at("/x/r.md", "/x/r.docx"), "# 报告");
    expect(doc).toMatchObject({
      openedText: "# 报告",
      sizeBytes: 8,
      encoding: "utf-8",
      dirty: false,
      unwritten: true,
      facts: { source_format: "docx", fallback_used: false, fallback_reason: null },
    });
    expect(md.convertExternalFile.mock.calls).toEqual([["/x/r.docx"]]);
    // The Markdown file is listed as recent, never the document; the document was not read.
    expect(md.addRecentFile.mock.calls).toEqual([["/x/r.md"]]);
    expect(md.readFile).not.toHaveBeenCalled();

    act(() => doc.edit("# 报告（改）"));
    expect(doc.dirty).toBe(true);
    md.convertExternalFile.mockResolvedValueOnce({
      markdown: "# 新",
      source_format: "pdf",
      fallback_used: true,
      fallback_reason: "ocr",
    });
    await act(() => doc.reconvert());
    expect(doc).toMatchObject({
      content: "# 新",
      openedText: "# 新",
      sizeBytes: 5,
      dirty: false,
      unwritten: true,
      facts: { source_format: "pdf", fallback_used: true, fallback_reason: "ocr" },
      info: "已从原文件重新转换（未保存到磁盘）",
    });
    expect(md.addRecentFile).toHaveBeenCalledTimes(1);

    md.convertExternalFile.mockRejectedValueOnce(new Error("转换器退出"));
    act(() => doc.edit("# 新!"));
    await act(() => doc.reconvert());
    expect(doc).toMatchObject({ content: "# 新!", dirty: true, error: "重新转换失败: 转换器退出" });
  });

  it("a Markdown file has nothing to reconvert", async () => {
    const { adapter, md } = fakeAdapter();
    await opened(adapter, at("/x/a.md"), "/x/a.md");
    await act(() => doc.reconvert());
    expect(md.convertExternalFile).not.toHaveBeenCalled();
    expect(doc.info).toBeNull();
  });

  describe("import to the notes", () => {
    const base = { user_id: "local-default", path: "/x/a.md", title: null, body: "/x/a.md" };
    it.each([
      {
        case: "a file never imported is created as a note",
        status: neverImported,
        answer: undefined,
        sent: { ...base, mode: "create", existing_note_id: null },
        then: { at: `/notes/${created.note_id}` },
      },
      {
        case: "an imported file that did not change is left alone",
        status: current,
        answer: undefined,
        sent: null,
        then: { info: `该文件已是最新，无需重导（已在 ${current.imported_at} 导入）` },
      },
      ...(["update", " as-new ", "skip"] as const).map((answer) => ({
        case: `the answer "${answer}" goes to the back end with the note`,
        status: lagging,
        answer,
        sent: { ...base, mode: answer.trim(), existing_note_id: lagging.note_id },
        then: { at: `/notes/${created.note_id}` },
      })),
      { case: "cancelling the question does nothing", status: lagging, answer: null, sent: null, then: {} },
      { case: "an unknown answer is named", status: lagging, answer: "merge", sent: null, then: { error: "未知选项: merge" } },
    ])("$case", async ({ status, answer, sent, then }) => {
      const { adapter, md } = fakeAdapter();
      md.checkImportStatus.mockResolvedValue(status);
      const prompt = vi.fn((_question?: string, _default?: string) => answer ?? null);
      window.prompt = prompt;
      const router = await opened(adapter, at("/x/a.md"), "/x/a.md");
      await act(() => doc.importToLibrary());

      expect(md.checkImportStatus).toHaveBeenLastCalledWith("local-default", "/x/a.md");
      expect(md.importToLibrary.mock.calls).toEqual(sent ? [[sent]] : []);
      if (status === lagging) expect(prompt).toHaveBeenCalledWith(reimportPrompt(lagging.imported_at, "周报"), "update");
      else expect(prompt).not.toHaveBeenCalled();
      if ("at" in then) {
        await waitFor(() => expect(router.state.location.pathname).toBe(then.at));
      } else {
        expect(router.state.location.pathname).toBe("/md-editor");
        expect(doc.info).toBe(then.info ?? null);
        expect(doc.error).toBe(then.error ?? null);
      }
    });

    it.each([
      ["the status", "checkImportStatus"],
      ["the import", "importToLibrary"],
    ] as const)("a failure of %s shows as the import's", async (_, which) => {
      const { adapter, md } = fakeAdapter();
      await opened(adapter, at("/x/a.md"), "/x/a.md");
      md[which].mockRejectedValueOnce(new Error("数据库已锁定"));
      await act(() => doc.importToLibrary());
      expect(doc.error).toBe("导入失败: 数据库已锁定");
    });

    it("the lagging-note hint offers to update that note with the text", async () => {
      const { adapter, md } = fakeAdapter();
      md.checkImportStatus.mockResolvedValue(lagging);
      await opened(adapter, at("/x/a.md"), "/x/a.md");
      await waitFor(() => expect(doc.notice).toEqual({ note_id: lagging.note_id, title: "周报" }));
      act(() => doc.edit("新的"));

      md.importToLibrary.mockRejectedValueOnce(new Error("磁盘已满"));
      await act(() => doc.reimport());
      expect(doc.error).toBe("重新导入失败: 磁盘已满");
      expect(doc.notice).not.toBeNull();

      await act(() => doc.reimport());
      expect(md.importToLibrary).toHaveBeenLastCalledWith({
        user_id: "local-default",
        path: "/x/a.md",
        title: "周报",
        body: "新的",
        mode: "update",
      });
      expect(doc).toMatchObject({ notice: null, info: "已重新导入到笔记库" });
    });
  });

  describe("save-as", () => {
    it("writes the text elsewhere, opens that file, and keeps its notice through the opening", async () => {
      const { adapter, md, log } = fakeAdapter();
      md.readFile.mockImplementationOnce(async (p) => {
        log.push("read " + p);
        return { content: "甲", encoding: "gbk", size_bytes: 3, mtime_unix_ms: 111 };
      });
      md.saveDialog.mockImplementationOnce(async (p) => {
        log.push("save dialog " + p);
        return "/y/b.md";
      });
      const confirm = vi.spyOn(window, "confirm");
      const router = await opened(adapter, at("/x/a.md"), "甲");
      act(() => doc.edit("甲乙"));
      await act(() => doc.saveAs());

      await waitFor(() => expect(doc.content).toBe("/y/b.md"));
      expect(router.state.location.search).toBe("?path=%2Fy%2Fb.md");
      // The dialog opens beside the document, not in the program's working folder.
      expect(md.saveDialog).toHaveBeenCalledWith("a.md", "/x");
      expect(md.writeFile.mock.calls).toEqual([["/y/b.md", "甲乙", "gbk", null]]);
      expect(log).toEqual([
        "read /x/a.md",
        "recent /x/a.md",
        "save dialog a.md",
        "write /y/b.md",
        "recent /y/b.md",
        "read /y/b.md",
        "recent /y/b.md",
      ]);
      expect(doc).toMatchObject({ info: "已另存为: /y/b.md", dirty: false, error: null });
      // Written, so leaving for the new file did not ask.
      expect(confirm).not.toHaveBeenCalled();

      // The file after that opens without it.
      await act(() => router.navigate(at("/x/c.md")));
      await waitFor(() => expect(doc.content).toBe("/x/c.md"));
      expect(doc.info).toBeNull();
    });

    it.each([
      { case: "a cancelled dialog writes nothing", target: null, fail: null, error: null },
      // The write met a file it had not read: the save dialog already asked about replacing it.
      {
        case: "a failed write is shown as it is, never asked about",
        target: "/y/b.md",
        fail: changedOnDisk(),
        error: changedOnDisk().message,
      },
    ])("$case", async ({ target, fail, error }) => {
      const { adapter, md } = fakeAdapter();
      md.saveDialog.mockResolvedValueOnce(target);
      if (fail) md.writeFile.mockRejectedValueOnce(fail);
      const confirm = vi.spyOn(window, "confirm");
      const router = await opened(adapter, at("/x/a.md"), "/x/a.md");
      act(() => doc.edit("改"));
      await act(() => doc.saveAs());
      expect(md.writeFile).toHaveBeenCalledTimes(target ? 1 : 0);
      expect(confirm).not.toHaveBeenCalled();
      expect(router.state.location.search).toBe("?path=%2Fx%2Fa.md");
      expect(doc).toMatchObject({ error, info: null, dirty: true });
    });
  });

  describe("saving keeps what the file holds", () => {
    it("a file that did not open exactly: unedited it is left alone, edited the user is asked first", async () => {
      const { adapter, md } = fakeAdapter();
      md.readFile.mockResolvedValueOnce(LATIN1_ANSWER);
      const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
      await opened(adapter, at("/x/a.md"), "caf\uFFFD");
      await act(() => doc.save());
      expect(md.writeFile).not.toHaveBeenCalled();
      expect(confirm).not.toHaveBeenCalled();
      expect(doc.info).toBe("「a.md」没有修改，保持原样。");

      act(() => doc.edit("café"));
      await act(() => doc.save());
      expect(confirm).toHaveBeenCalledTimes(1);
      expect(md.writeFile).not.toHaveBeenCalled();
      expect(doc).toMatchObject({ kept: "未保存：「a.md」保持原样。可以用「另存为」保存到别处。", dirty: true });

      confirm.mockReturnValue(true);
      await act(() => doc.save());
      expect(md.writeFile.mock.calls).toEqual([["/x/a.md", "café", "unknown", 5]]);
      expect(doc).toMatchObject({ dirty: false, encoding: "utf-8" });
      // What was written reads back exactly: the next save does not ask again.
      act(() => doc.edit("café!"));
      await act(() => doc.save());
      expect(confirm).toHaveBeenCalledTimes(2);
      expect(md.writeFile.mock.calls[1]).toEqual(["/x/a.md", "café!", "utf-8", 222]);
    });

    it("a CR LF file keeps CR LF through an edit, and its own bytes without one", async () => {
      const { adapter, md } = fakeAdapter();
      md.readFile.mockResolvedValueOnce(GBK_CRLF_ANSWER);
      await opened(adapter, at("/x/a.md"), "会议\r\n记录\r\n");
      await act(() => doc.save());
      // The editor hands back LF line ends.
      act(() => doc.edit("会议\n记录\n补充"));
      await act(() => doc.save());
      expect(md.writeFile.mock.calls.map((c) => c.slice(1, 3))).toEqual([
        ["会议\r\n记录\r\n", "gbk"],
        ["会议\r\n记录\r\n补充", "gbk"],
      ]);
    });
  });

  it.each([
    { chosen: "/x/n.markdown", search: "?path=%2Fx%2Fn.markdown" },
    { chosen: "/x/r.docx", search: "?path=%2Fx%2Fr.md&external_path=%2Fx%2Fr.docx" },
    { chosen: null, search: "?path=%2Fx%2Fa.md" },
  ])("opening $chosen from the dialog", async ({ chosen, search }) => {
    const { adapter, md } = fakeAdapter();
    md.openDialog.mockResolvedValueOnce(chosen);
    const router = await opened(adapter, at("/x/a.md"), "/x/a.md");
    await act(() => doc.open());
    expect(router.state.location.search).toBe(search);
  });
});
