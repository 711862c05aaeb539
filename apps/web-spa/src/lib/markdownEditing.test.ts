import { describe, expect, it } from "vitest";
import {
  applyAction,
  applyEdit,
  computeStats,
  moveLines,
  selectionToolbarPosition,
  slashChoices,
  slashMenuPosition,
  slashQuery,
  statsLabel,
  TABLE_TEXT,
  takeSlashChoice,
  toggleCodeBlock,
  wrapIndex,
  wrapSelection,
  type Edit,
  type ToolbarAction,
} from "./markdownEditing";

// Runs an edit and shows the result with the selection marked: "[" anchor … "]" head, "|" a cursor.
function show(doc: string, e: Edit | null): string {
  if (!e) return "(unchanged)";
  const out = applyEdit(doc, e);
  if (e.anchor === e.head) return out.slice(0, e.anchor) + "|" + out.slice(e.anchor);
  const [a, b] = [Math.min(e.anchor, e.head), Math.max(e.anchor, e.head)];
  return out.slice(0, a) + "[" + out.slice(a, b) + "]" + out.slice(b);
}

// Takes a document with the selection marked the same way.
function parse(marked: string): { doc: string; from: number; to: number } {
  const c = marked.indexOf("|");
  if (c >= 0) return { doc: marked.replace("|", ""), from: c, to: c };
  const a = marked.indexOf("[");
  const b = marked.indexOf("]") - 1;
  return { doc: marked.replace("[", "").replace("]", ""), from: a, to: b };
}

function act(marked: string, action: ToolbarAction): string {
  const { doc, from, to } = parse(marked);
  return show(doc, applyAction(doc, from, to, action));
}

describe("toolbar actions", () => {
  const bold: ToolbarAction = { kind: "wrap", before: "**" };
  const cases: Array<[string, string, ToolbarAction, string]> = [
    ["bold wraps and keeps the word selected", "a [word] b", bold, "a **[word]** b"],
    ["bold on a bold word removes the markers", "a **[word]** b", bold, "a [word] b"],
    ["bold with no selection leaves the cursor inside", "x|", bold, "x**|**"],
    ["italic next to bold markers takes one star off each side", "**[w]**", { kind: "wrap", before: "*" }, "*[w]*"],
    ["link wraps with the target", "[site]", { kind: "link" }, "[[site]](https://)"],
    ["clear removes the outer strike pair", "~~[w]~~", { kind: "clearFormatting" }, "[w]"],
    ["clear tries ** before *", "***[w]***", { kind: "clearFormatting" }, "*[w]*"],
    ["clear without a pair does nothing", "<[w]>", { kind: "clearFormatting" }, "(unchanged)"],
    ["clear on an empty selection does nothing", "**|**", { kind: "clearFormatting" }, "(unchanged)"],
    ["heading prefix goes at the line start", "one\ntw|o", { kind: "lineApply", insert: "# " }, "one\n# tw|o"],
    ["a present prefix is removed", "one\n# tw|o", { kind: "lineApply", insert: "# " }, "one\ntw|o"],
    ["H2 on an H1 line adds, not swaps", "# t|", { kind: "lineApply", insert: "## " }, "## # t|"],
    ["divider goes in at the line start", "ab|c", { kind: "line", insert: "\n---\n" }, "\n---\nab|c"],
    ["image with no selection", "x|y", { kind: "image" }, "x![|](https://)y"],
    ["image around a selection", "[cat]", { kind: "image" }, "![cat|](https://)"],
  ];
  it.each(cases)("%s", (_n, before, action, after) => expect(act(before, action)).toBe(after));

  it("bold toggles back and forth on the same selection", () => {
    let doc = "say hi";
    let e = wrapSelection(doc, 4, 6, "**");
    doc = applyEdit(doc, e);
    e = wrapSelection(doc, e.anchor, e.head, "**");
    expect(show(doc, e)).toBe("say [hi]");
  });

  it("table goes in at the line start with the cursor at its last row's end", () => {
    const { doc, from } = parse("ab|c");
    const e = applyAction(doc, from, from, { kind: "table" })!;
    const out = applyEdit(doc, e);
    expect(out).toBe(TABLE_TEXT + "abc");
    expect(out.slice(0, e.head).endsWith("|     |     |     |")).toBe(true);
    expect(out[e.head]).toBe("\n");
  });
});

describe("code block toggle", () => {
  it("fences three selected lines and unfences them again", () => {
    const doc = "a\nb\nc";
    const on = toggleCodeBlock(doc, 0, 5);
    expect(show(doc, on)).toBe("```\n[a\nb\nc]\n```");
    const fenced = applyEdit(doc, on);
    const off = toggleCodeBlock(fenced, on.anchor, on.head);
    expect(show(fenced, off)).toBe("[a\nb\nc]");
  });

  it("adds line breaks around a selection inside lines", () => {
    expect(act("x [mid] y", { kind: "codeBlock" })).toBe("x \n```\n[mid]\n```\n y");
  });

  it("with no selection opens an empty block with the cursor inside", () => {
    expect(act("|", { kind: "codeBlock" })).toBe("```\n|\n```\n");
  });

  it("removes only the two fence lines around the selection", () => {
    expect(act("top\n```\n[x]\n```\nend", { kind: "codeBlock" })).toBe("top\n[x]\nend");
  });
});

describe("moving lines", () => {
  const cases: Array<[string, string, -1 | 1, string]> = [
    ["second of three goes down", "a\nb|b\nc", 1, "a\nc\nb|b"],
    ["last line does not go down", "a\nb\nc|", 1, "(unchanged)"],
    ["first line does not go up", "a|\nb", -1, "(unchanged)"],
    ["up keeps the cursor in the line", "a\nbb|b\nc", -1, "bb|b\na\nc"],
    ["the final line break stays", "a|\nb\n", 1, "b\na|\n"],
    ["the line before the final break is the last", "a\nb|\n", 1, "(unchanged)"],
    ["a missing final break stays missing", "a\nb|", -1, "b|\na"],
    ["a selection over two lines moves both", "[a\nb]\nc", 1, "c\n[a\nb]"],
    ["a selection ending at a line start leaves that line", "[a\n]b\nc", 1, "b\n[a\n]c"],
  ];
  it.each(cases)("%s", (_n, marked, dir, after) => {
    const { doc, from, to } = parse(marked);
    expect(show(doc, moveLines(doc, from, to, dir))).toBe(after);
  });
});

describe("the / menu", () => {
  const queries: Array<[string, string | null]> = [
    ["/", ""],
    ["/ta", "ta"],
    ["text /co_1", "co_1"],
    ["\t/h", "h"],
    ["a/b", null],
    ["/ta ", null],
    ["/中", null],
    ["plain", null],
  ];
  it.each(queries)("text before the cursor %j gives %j", (text, q) => expect(slashQuery(text)).toBe(q));

  it("filters by key, groups by category and falls back to every choice", () => {
    expect(slashChoices("ta").map((c) => c.key)).toEqual(["table"]);
    expect(slashChoices("H").map((c) => c.key)).toEqual(["h1", "h2", "h3", "check"]);
    expect(slashChoices("zzz")).toHaveLength(17);
    const cats = slashChoices("").map((c) => c.category);
    expect(cats.indexOf("inline")).toBeGreaterThan(cats.lastIndexOf("heading"));
    expect(cats.indexOf("block")).toBeGreaterThan(cats.lastIndexOf("inline"));
  });

  it("taking a choice replaces the slash and the query", () => {
    const doc = "x\n/ta";
    const item = slashChoices("ta")[0];
    const e = takeSlashChoice(doc.length, "ta", item);
    expect(show(doc, e)).toBe("x\n" + TABLE_TEXT + "|");
  });

  it("the highlight wraps at either end", () => {
    expect(wrapIndex(-1, 5)).toBe(4);
    expect(wrapIndex(5, 5)).toBe(0);
  });

  it("placement keeps the menu inside the window", () => {
    const vp = { width: 1000, height: 800 };
    expect(slashMenuPosition({ left: 100, top: 100, bottom: 120 }, vp)).toEqual({ left: 100, top: 124 });
    expect(slashMenuPosition({ left: 0, top: 10, bottom: 20 }, vp)).toEqual({ left: 4, top: 24 });
    expect(slashMenuPosition({ left: 900, top: 700, bottom: 720 }, vp)).toEqual({ left: 776, top: 480 });
  });
});

describe("selection toolbar placement", () => {
  const vp = { width: 1000, height: 800 };
  it("sits above the selection's middle", () => {
    expect(selectionToolbarPosition({ left: 100, top: 300 }, { left: 300, bottom: 320 }, vp)).toEqual({ left: 200, top: 292 });
  });
  it("goes below near the top and stays off the edges", () => {
    expect(selectionToolbarPosition({ left: 0, top: 50 }, { left: 10, bottom: 70 }, vp)).toEqual({ left: 80, top: 98 });
  });
  it("near the bottom it stands above the last line's bottom", () => {
    expect(selectionToolbarPosition({ left: 990, top: 20 }, { left: 999, bottom: 780 }, vp)).toEqual({ left: 920, top: 752 });
  });
});

describe("counts", () => {
  const cases: Array<[string, string]> = [
    ["", "中文 0 · 词 0 · 字符 0 · 行 0"],
    ["你好 world", "中文 2 · 词 1 · 字符 8 · 行 1"],
    ["don't a-b _x_ 3.14\n", "中文 0 · 词 5 · 字符 19 · 行 2"],
    ["😀㐀", "中文 1 · 词 0 · 字符 3 · 行 1"],
  ];
  it.each(cases)("%j", (text, label) => expect(statsLabel(computeStats(text))).toBe(label));
});
