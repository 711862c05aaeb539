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

// Markdown as the document converter writes it (the expectations of tests/convert/converter_test.cpp),
// shown by the editor's preview: what the preview shows must be what the document says.
describe("converted documents in the preview", () => {
  const preview = createMarkdownRenderer({ wikiLinks: false });
  const text = (html: string) => html.replace(/<[^>]+>/g, "");

  it("a table cell's two lines stay apart, with no markup shown as text", () => {
    const html = preview("| 地址 | 备注 |\n| --- | --- |\n| 北京市海淀区 · 中关村大街 1 号 | 第一段 · 第二段 |\n");
    expect(html).toContain("<td>北京市海淀区 · 中关村大街 1 号</td>");
    expect(html).toContain("<td>第一段 · 第二段</td>");
    // What the cells held before: raw HTML is text in the preview.
    expect(preview("| a |\n| --- |\n| 1<br>2 |")).toContain("1&lt;br&gt;2");
  });

  it.each([
    ["**21st** Century", "<strong>21st</strong> Century"],
    ["他说「**保持联系**」很重要", "他说「<strong>保持联系</strong>」很重要"],
    ["в «**2020 г**».", "в «<strong>2020 г</strong>»."],
    ["**粗***斜*", "<strong>粗</strong><em>斜</em>"],
    ["***ab*cd**", "<strong><em>ab</em>cd</strong>"],
    ["~~双删除线~~与 **~~粗删~~**", "<s>双删除线</s>与 <strong><s>粗删</s></strong>"],
  ])("emphasis %s shows as emphasis, never as asterisks", (md, shown) => {
    const html = preview(md);
    expect(html).toContain(shown);
    expect(text(html)).not.toMatch(/[*~]/);
  });

  it("struck text is struck; a document's own tildes are text", () => {
    expect(preview("价格 ~~100~~ 80 元")).toContain("价格 <s>100</s> 80 元");
    expect(preview("文中的 \\~\\~ 不是删除线")).toBe("<p>文中的 ~~ 不是删除线</p>\n");
  });

  it("adjacent lists stay apart, each numbered as the document numbers it", () => {
    const word = preview("- 苹果\n- 香蕉\n\n* 桌子\n\n1. 第一步\n2. 第二步\n\n1) 重新第一步\n\n5. 第五项\n\n之后\n");
    expect(word.match(/<ul>/g)).toHaveLength(2);
    expect(word.match(/<ol[^>]*>/g)).toEqual(["<ol>", "<ol>", '<ol start="5">']);
    const web = preview("5. 五\n6. 六\n\n1) 一\n\n- x\n\n* y\n\n1. a\n10) j\n11) k\n\n1. 新\n");
    expect(web.match(/<ol[^>]*>/g)).toEqual(['<ol start="5">', "<ol>", "<ol>", '<ol start="10">', "<ol>"]);
  });

  it("text that merely starts like Markdown stays a paragraph", () => {
    const html = preview("1\\. 不是自动编号\n\n\\# 不是标题\n\n\\- 不是列表\n\n0\\. Auflage, 31. Dezember 2016\n\n1\\.\n");
    expect(html).not.toMatch(/<(ol|ul|h1)/);
    expect(html).toContain("<p>0. Auflage, 31. Dezember 2016</p>");
    expect(preview("1. Buy milk  \n2. Buy bread\n")).toContain("<ol>\n<li>Buy milk</li>\n<li>Buy bread</li>\n</ol>");
  });
});
