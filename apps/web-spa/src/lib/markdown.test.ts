import { describe, expect, it } from "vitest";
import { createMarkdownRenderer, headingId, renderMarkdown, splitMarkdownChunks } from "./markdown";

describe("renderMarkdown", () => {
  it("never passes script through", () => {
    const html = renderMarkdown("<script>alert(1)</script>\n\n[x](javascript:alert(1)) <img src=x onerror=alert(1)>");
    expect(html).not.toContain("<script");
    expect(html).not.toContain("<img");
    expect(html).not.toContain('href="javascript:');
    expect(html).toContain("&lt;script&gt;");
  });
  it("wiki links of known kinds become list links; others stay text", () => {
    const html = renderMarkdown("见 [[Contact: 张三 ]] 和 [[tag:x]] 和 [[:y]] 和 [[note:z]]");
    expect(html).toContain(
      '<a href="#/contacts" class="wikilink" data-wikilink-kind="contact" data-wikilink-title="张三">contact:张三</a>',
    );
    expect(html).toContain("[[tag:x]]");
    expect(html).toContain("[[:y]]");
    expect(html).toContain("[[note:z]]");
  });
  it("marks, tables, read-only task items, bare addresses and single line breaks", () => {
    const html = renderMarkdown("==亮== a\nb https://example.com\n\n- [ ] 事\n\n| a | b |\n| - | - |\n| 1 | 2 |");
    expect(html).toContain("<mark>亮</mark>");
    expect(html).toContain("a\nb");
    expect(html).not.toContain("<br");
    expect(html).toContain('<a href="https://example.com">');
    expect(html).toMatch(/<input(?=[^>]*type="checkbox")(?=[^>]*disabled)/);
    expect(html).toContain("<table>");
  });
  it("headings get ids from their text", () => {
    expect(renderMarkdown("# Hello World 你好!")).toContain('<h1 id="hello-world-你好">');
    expect(renderMarkdown("# !!!")).toContain("<h1>");
    expect(headingId("A_b-C  d")).toBe("a_b-c-d");
  });
});

describe("one renderer for notes and the editor's preview", () => {
  const fileView = createMarkdownRenderer({ wikiLinks: false });
  it.each([
    ["marks and a bare address", "==亮== 见 https://example.com"],
    ["a task list", "- [ ] 事\n- [x] 完"],
    ["a table", "| a | b |\n| - | - |\n| 1 | 2 |"],
    ["headings with ids", "# 标题 One\n\n## Two"],
    ["raw HTML", "<b>x</b> <script>alert(1)</script>"],
    ["a single line break", "a\nb"],
  ])("%s render alike", (_name, text) => {
    expect(fileView(text)).toBe(renderMarkdown(text));
  });
  it("a file's wiki link stays text; a note's becomes a list link", () => {
    expect(fileView("见 [[contact:张三]]")).toContain("[[contact:张三]]");
    expect(renderMarkdown("见 [[contact:张三]]")).toContain('class="wikilink"');
  });
});

describe("splitMarkdownChunks", () => {
  it("keeps a short text whole", () => expect(splitMarkdownChunks("a\n\nb", 100)).toEqual(["a\n\nb"]));

  it("cuts only at blank lines, and the pieces join back to the text", () => {
    const text = "para one\n\npara two\nstill two\n\npara three\n";
    const chunks = splitMarkdownChunks(text, 8);
    expect(chunks.join("")).toBe(text);
    expect(chunks).toEqual(["para one\n\n", "para two\nstill two\n\n", "para three\n"]);
  });

  it("never cuts inside a fenced block", () => {
    const text = "x\n\n```\ncode\n\nmore code\n```\n\ny";
    const chunks = splitMarkdownChunks(text, 2);
    expect(chunks.join("")).toBe(text);
    expect(chunks.some((c) => c.includes("```\ncode\n\nmore code\n```"))).toBe(true);
  });
});
