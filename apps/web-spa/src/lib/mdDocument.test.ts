import { describe, expect, it } from "vitest";
// What the back end answered, recorded through the bridge (e2e/recordAnswers.mjs).
import recorded from "./testdata/backendAnswers.json";
import { changedOnDisk, notAFile } from "./recordedFailures.testdata";
import {
  afterWrite,
  conflictQuestion,
  conversionNotice,
  convertedFile,
  countLines,
  importedNote,
  importStep,
  isExternalChangeError,
  isLargeFile,
  isUnsafeForEditor,
  lastPathComponent,
  lineEndingOf,
  NO_FILE_YET,
  openedFile,
  OVERWRITE_QUESTION,
  parentFolder,
  parseTocHeadings,
  readPromptAnswer,
  reimportPrompt,
  replaceQuestion,
  saveAsPlan,
  saveCheck,
  savePlan,
  staleNoteHint,
  statusText,
  withLineEnding,
  utf8Length,
  type WritePlan,
} from "./mdDocument";
import { GBK_CRLF_ANSWER, LATIN1_ANSWER } from "./mdReadAnswers.testdata";

describe("parseTocHeadings", () => {
  it("lists level 1 to 3 headings with their lines, skipping fenced blocks", () => {
    const text = [
      "# Title ##",
      "intro",
      "  ```js",
      "# not a heading",
      "```",
      "##\tTabbed  ",
      "#### too deep",
      "#nospace",
      "Underlined",
      "===",
      "### 三级 #",
      "# ",
    ].join("\n");
    expect(parseTocHeadings(text)).toEqual([
      { level: 1, text: "Title", line: 0 },
      { level: 2, text: "Tabbed", line: 5 },
      { level: 3, text: "三级", line: 10 },
    ]);
  });
  it("empty text gives no headings", () => expect(parseTocHeadings("")).toEqual([]));
  it("an unclosed fence hides everything after it", () =>
    expect(parseTocHeadings("# a\n```\n# b")).toEqual([{ level: 1, text: "a", line: 0 }]));
});

describe("limits", () => {
  it("a file over 1 MiB is large, exactly 1 MiB is not", () => {
    expect(isLargeFile(1_048_576)).toBe(false);
    expect(isLargeFile(1_048_577)).toBe(true);
  });
  it("a line of 500,001 characters is unsafe, 500,000 is not", () => {
    expect(isUnsafeForEditor("a\n" + "x".repeat(500_000) + "\nb")).toBe(false);
    expect(isUnsafeForEditor("a\n" + "x".repeat(500_001))).toBe(true);
    expect(isUnsafeForEditor("x".repeat(500_001) + "\n")).toBe(true);
  });
  it("more than ten million characters is unsafe even in short lines", () => {
    const line = "y".repeat(99) + "\n";
    expect(isUnsafeForEditor(line.repeat(100_000))).toBe(false);
    expect(isUnsafeForEditor(line.repeat(100_000) + "z")).toBe(true);
  });
});

describe("texts", () => {
  it("status shows the size in KiB and the unsaved mark", () => {
    expect(statusText("/a/b.md", 1536, "gbk", false)).toBe("/a/b.md · 1.5 KB · gbk");
    expect(statusText("/a/b.md", 0, "utf-8", true)).toBe("/a/b.md · 0.0 KB · utf-8 · ●未保存");
    expect(statusText("", 0, "", false)).toBe("未打开文件");
  });
  it("conversion notice names the fallback only when one was used", () => {
    const n = (f: object) => {
      const c = conversionNotice("/d/r.docx", "/d/r.md", f);
      return c.before + c.source + c.middle + c.target + c.after;
    };
    expect(n({ source_format: "docx", fallback_used: false })).toBe(
      "📄 已从 /d/r.docx 转换为 .md（docx）。保存会写入 /d/r.md，不会改原文件。",
    );
    expect(n({ source_format: "pdf", fallback_used: true, fallback_reason: null })).toContain("（pdf · 降级: plain-text）");
    expect(n({ source_format: "pdf", fallback_used: true, fallback_reason: "x" })).toContain("（pdf · 降级: x）");
  });
  it("prompt text and answers", () => {
    expect(reimportPrompt("2026-01-01", null).split("\n")[0]).toBe("该 .md 已在 2026-01-01 导入库，笔记标题「」。");
    expect(readPromptAnswer(null)).toEqual({ kind: "quiet" });
    expect(readPromptAnswer("")).toEqual({ kind: "quiet" });
    expect(readPromptAnswer("  as-new ")).toEqual({ kind: "mode", mode: "as-new" });
    expect(readPromptAnswer(" nope")).toEqual({ kind: "unknown", answer: "nope" });
  });
  it.each([
    ["/home/u/文档/周报.md", "/home/u/文档"],
    ["C:\\文档\\周报.md", "C:\\文档"],
    ["/周报.md", "/"],
    ["周报.md", ""],
    ["/home/u.v/readme", "/home/u.v"],
  ])("a save-as of %s opens in %j", (path, folder) => expect(parentFolder(path)).toBe(folder));
  it("small helpers", () => {
    expect(lastPathComponent("C:\\x\\y.md")).toBe("y.md");
    expect(lastPathComponent("/x/y.md")).toBe("y.md");
    expect(countLines("")).toBe(1);
    expect(countLines("a\nb\n")).toBe(3);
    expect(utf8Length("中a")).toBe(4);
    expect(isExternalChangeError(changedOnDisk())).toBe(true);
    expect(isExternalChangeError(notAFile())).toBe(false);
    // Decided by the kind: words alone that read like it are another failure.
    expect(isExternalChangeError(new Error(changedOnDisk().message))).toBe(false);
    expect(isExternalChangeError(changedOnDisk().message)).toBe(false);
  });
});

describe("what a save writes", () => {
  it.each([
    ["a file read with its time is guarded by it", "", 111, { expected: 111, fresh: false }],
    ["a file read without a time is written unguarded", "", null, { expected: null, fresh: false }],
    ["a converted document not yet written must find no file", "/d/a.docx", null, { expected: NO_FILE_YET, fresh: true }],
    ["a converted document once written is guarded by our write", "/d/a.docx", 222, { expected: 222, fresh: false }],
  ])("%s", (_, externalPath, mtime, plan) => expect(savePlan("/d/a.md", externalPath, mtime)).toEqual({ target: "/d/a.md", ...plan }));

  it("a save-as writes over what the save dialog chose", () =>
    expect(saveAsPlan("/e/b.md")).toEqual({ target: "/e/b.md", expected: null, fresh: false }));
});

describe("line ends an edit keeps", () => {
  it.each([
    ["LF", "a\nb\n", "\n"],
    ["CR LF", "a\r\nb\r\n", "\r\n"],
    ["mostly CR LF", "a\r\nb\r\nc\n", "\r\n"],
    ["as many LF as CR LF", "a\r\nb\n", "\n"],
    ["no line end", "a", "\n"],
  ])("%s", (_, text, ending) => expect(lineEndingOf(text)).toBe(ending));
  it("the editor's LF text gets CR LF back, without doubling one already there", () => {
    expect(withLineEnding("a\nb\r\nc", "\r\n")).toBe("a\r\nb\r\nc");
    expect(withLineEnding("a\nb", "\n")).toBe("a\nb");
  });
});

describe("saving a file that did not open exactly", () => {
  it.each([
    ["an exact file is written", true, true, "write"],
    ["an exact file is written unedited too", true, false, "write"],
    ["an inexact file left unedited is kept", false, false, "keep"],
    ["an inexact file with an edit is asked about", false, true, "ask"],
  ])("%s", (_, lossless, edited, kind) => expect(saveCheck("/d/a.md", "unknown", lossless, edited).kind).toBe(kind));
  it("the question names the file and the encoding it will be written in", () => {
    const check = saveCheck("/d/旧.txt", "unknown", false, true);
    expect(check.kind === "ask" && check.question).toMatch(/^「旧.txt」.*按 UTF-8 写回整个文件.*另存为/s);
  });
});

describe("which failed write is asked about", () => {
  const changed = changedOnDisk();
  const guarded: WritePlan = { target: "/d/a.md", expected: 111, fresh: false };
  const fresh: WritePlan = { target: "/d/a.md", expected: NO_FILE_YET, fresh: true };
  const unguarded: WritePlan = { target: "/d/a.md", expected: null, fresh: false };
  it.each([
    ["a guarded save that met a newer file asks to overwrite", guarded, changed, OVERWRITE_QUESTION],
    ["a converted document's first save asks to replace the file", fresh, changed, replaceQuestion("/d/a.md")],
    ["any other failure of a guarded save stands", guarded, notAFile(), null],
    ["any other failure of a first save stands", fresh, "权限不足", null],
    // Nothing guarded the write, so a message like this one is not about our guard.
    ["an unguarded write is never asked about", unguarded, changed, null],
  ])("%s", (_, plan, failure, question) => expect(conflictQuestion(plan, failure)).toBe(question));
});

describe("after a write went through", () => {
  const saved = "已保存 (2.0 KB)";
  const savedAs = "已另存为: /e/b.md";
  it.each([
    ["save: the answer's time guards the next save", "save", { size_bytes: 2048, mtime_unix_ms: 222 }, 111, 2048, 222, saved],
    ["save: without a time in the answer the old one stays", "save", { size_bytes: 2048 }, 111, 2048, 111, saved],
    ["save: no size reads as 0", "save", {}, null, 0, null, "已保存 (0.0 KB)"],
    ["save-as: the new file's time", "save-as", { size_bytes: 2048, mtime_unix_ms: 333 }, 111, 2048, 333, savedAs],
    // The old file's time says nothing about the new one.
    ["save-as: without a time the new file has none", "save-as", { size_bytes: 2048 }, 111, 2048, null, savedAs],
  ] as const)("%s", (_, how, answer, previous, sizeBytes, mtime, info) =>
    expect(afterWrite(how, answer, "/e/b.md", previous)).toEqual({ sizeBytes, mtime, info }),
  );
});

describe("what opening shows", () => {
  it("a read answer: text, size, encoding, time, the decoding warning, exactness and line ends", () => {
    expect(openedFile(LATIN1_ANSWER)).toEqual({
      text: "caf\uFFFD",
      sizeBytes: 4,
      encoding: "unknown",
      mtime: 5,
      warning: "解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码",
      lossless: false,
      lineEnding: "\n",
    });
    expect(openedFile(GBK_CRLF_ANSWER)).toMatchObject({ text: "会议\r\n记录\r\n", warning: null, lossless: true, lineEnding: "\r\n" });
    expect(openedFile({ mtime_unix_ms: "5" })).toMatchObject({ text: "", sizeBytes: 0, encoding: "", mtime: null, warning: null });
  });
  it("a conversion answer: its size is the UTF-8 length of the text", () => {
    expect(convertedFile({ markdown: "# 报告", source_format: "docx", fallback_used: 1 })).toEqual({
      text: "# 报告",
      sizeBytes: 8,
      facts: { source_format: "docx", fallback_used: true, fallback_reason: null },
    });
  });
  it.each([
    ["a note the file moved past", recorded.md_check_import_status.imported_lagging, true],
    ["a current note", recorded.md_check_import_status.imported_current, false],
    ["a file never imported", recorded.md_check_import_status.never_imported, false],
  ])("hint on opening: %s", (_, status, hinted) => {
    const hint = staleNoteHint(status);
    expect(hint).toEqual(hinted ? { note_id: status.note_id, title: "周报" } : null);
  });
});

describe("import to the notes", () => {
  const status = recorded.md_check_import_status;
  it.each([
    ["not imported yet: create", status.never_imported, { kind: "create" }],
    [
      "imported and current: nothing to do",
      status.imported_current,
      { kind: "current", info: `该文件已是最新，无需重导（已在 ${status.imported_current.imported_at} 导入）` },
    ],
    [
      "imported and changed on disk since: ask, naming the note",
      status.imported_lagging,
      { kind: "ask", question: reimportPrompt(status.imported_lagging.imported_at, "周报"), noteId: status.imported_lagging.note_id },
    ],
  ])("%s", (_, answer, step) => expect(importStep(answer)).toEqual(step));

  it("the imported note is the one the answer names", () => {
    const created = recorded.md_import_to_library.created;
    expect(importedNote(created)).toEqual({ noteId: created.note_id, info: "✓ 已转存为笔记（created）" });
  });
});
