import { describe, expect, it } from "vitest";
import {
  conversionNotice,
  countLines,
  isExternalChangeError,
  isLargeFile,
  isUnsafeForEditor,
  lastPathComponent,
  parseTocHeadings,
  readPromptAnswer,
  reimportPrompt,
  statusText,
  utf8Length,
} from "./mdDocument";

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
  it("small helpers", () => {
    expect(lastPathComponent("C:\\x\\y.md")).toBe("y.md");
    expect(lastPathComponent("/x/y.md")).toBe("y.md");
    expect(countLines("")).toBe(1);
    expect(countLines("a\nb\n")).toBe(3);
    expect(utf8Length("中a")).toBe(4);
    expect(isExternalChangeError("文件已被外部修改（磁盘上的时间 1 ≠ 2）")).toBe(true);
    expect(isExternalChangeError("写入失败: x")).toBe(false);
  });
});
