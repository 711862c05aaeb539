// Editing rules of the Markdown source editor, over plain text and offsets so they are tested
// without an editor. Each rule answers one replacement and the selection afterwards (in the new
// text's offsets), or null when it changes nothing.

export interface Edit {
  from: number;
  to: number;
  insert: string;
  anchor: number;
  head: number;
}

export type ToolbarAction =
  | { kind: "wrap"; before: string; after?: string }
  | { kind: "link" }
  | { kind: "codeBlock" }
  | { kind: "clearFormatting" }
  | { kind: "lineApply"; insert: string }
  | { kind: "line"; insert: string }
  | { kind: "table" }
  | { kind: "image" };

export interface EditorStats {
  cjk: number;
  words: number;
  chars: number;
  lines: number;
}

export const TABLE_TEXT = "| 列1 | 列2 | 列3 |\n| --- | --- | --- |\n|     |     |     |\n|     |     |     |\n";
const FENCE = "```";

const WORD_RE = /[A-Za-z0-9](?:[A-Za-z0-9_'-]*[A-Za-z0-9])?/g;

export function computeStats(text: string): EditorStats {
  let cjk = 0;
  let lines = text.length === 0 ? 0 : 1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff)) cjk++;
    else if (c === 10) lines++;
  }
  const words = text.match(WORD_RE)?.length ?? 0;
  return { cjk, words, chars: text.length, lines };
}

export function statsLabel(s: EditorStats): string {
  return `中文 ${s.cjk} · 词 ${s.words} · 字符 ${s.chars} · 行 ${s.lines}`;
}

function lineStartAt(doc: string, pos: number): number {
  return doc.lastIndexOf("\n", pos - 1) + 1;
}

function lineEndAt(doc: string, pos: number): number {
  const nl = doc.indexOf("\n", pos);
  return nl < 0 ? doc.length : nl;
}

/** Toggles a pair of markers around the selection. */
export function wrapSelection(doc: string, from: number, to: number, before: string, after = before): Edit {
  const inner = doc.slice(from, to);
  if (from >= before.length && doc.slice(from - before.length, from) === before && doc.slice(to, to + after.length) === after) {
    const start = from - before.length;
    return { from: start, to: to + after.length, insert: inner, anchor: start, head: start + inner.length };
  }
  return { from, to, insert: before + inner + after, anchor: from + before.length, head: from + before.length + inner.length };
}

const CLEAR_PAIRS = ["**", "~~", "`", "==", "*"];

export function clearFormatting(doc: string, from: number, to: number): Edit | null {
  if (from === to) return null;
  for (const m of CLEAR_PAIRS) {
    if (from >= m.length && doc.slice(from - m.length, from) === m && doc.slice(to, to + m.length) === m) {
      return wrapSelection(doc, from, to, m);
    }
  }
  return null;
}

/** Removes the prefix when the cursor's line starts with it, else puts it at the line's start. */
export function lineApply(doc: string, pos: number, prefix: string): Edit {
  const start = lineStartAt(doc, pos);
  if (doc.startsWith(prefix, start)) {
    const at = Math.max(start, pos - prefix.length);
    return { from: start, to: start + prefix.length, insert: "", anchor: at, head: at };
  }
  return { from: start, to: start, insert: prefix, anchor: pos + prefix.length, head: pos + prefix.length };
}

export function lineInsert(doc: string, pos: number, text: string): Edit {
  const start = lineStartAt(doc, pos);
  return { from: start, to: start, insert: text, anchor: pos + text.length, head: pos + text.length };
}

export function insertTable(doc: string, pos: number): Edit {
  const start = lineStartAt(doc, pos);
  const end = start + TABLE_TEXT.length - 1;
  return { from: start, to: start, insert: TABLE_TEXT, anchor: end, head: end };
}

export function insertImage(doc: string, from: number, to: number): Edit {
  const inner = doc.slice(from, to);
  const insert = "![" + inner + "](https://)";
  const at = from + 2 + inner.length;
  return { from, to, insert, anchor: at, head: at };
}

export function toggleCodeBlock(doc: string, from: number, to: number): Edit {
  const firstStart = lineStartAt(doc, from);
  const lastEnd = lineEndAt(doc, to);
  if (firstStart > 0 && lastEnd < doc.length) {
    const aboveStart = lineStartAt(doc, firstStart - 1);
    const belowEnd = lineEndAt(doc, lastEnd + 1);
    if (doc.startsWith(FENCE, aboveStart) && doc.startsWith(FENCE, lastEnd + 1)) {
      const shift = firstStart - aboveStart;
      return {
        from: aboveStart,
        to: belowEnd,
        insert: doc.slice(firstStart, lastEnd),
        anchor: from - shift,
        head: to - shift,
      };
    }
  }
  if (from === to) {
    const insert = FENCE + "\n\n" + FENCE + "\n";
    return { from, to, insert, anchor: from + 4, head: from + 4 };
  }
  const inner = doc.slice(from, to);
  const pre = (from === lineStartAt(doc, from) ? "" : "\n") + FENCE + "\n";
  const post = "\n" + FENCE + (to === lineEndAt(doc, to) ? "" : "\n");
  return { from, to, insert: pre + inner + post, anchor: from + pre.length, head: from + pre.length + inner.length };
}

/** Swaps the lines the selection touches with the line above (-1) or below (+1). */
export function moveLines(doc: string, from: number, to: number, dir: -1 | 1): Edit | null {
  const first = lineStartAt(doc, from);
  // A selection that ends at the start of a line does not take that line along.
  const lastPos = to > from && to === lineStartAt(doc, to) ? to - 1 : to;
  const last = lineEndAt(doc, lastPos);
  const block = doc.slice(first, last);
  // The document's final line break belongs to no line, so it never moves.
  const contentEnd = doc.endsWith("\n") ? doc.length - 1 : doc.length;
  if (dir < 0) {
    if (first === 0) return null;
    const prevStart = lineStartAt(doc, first - 1);
    const prev = doc.slice(prevStart, first - 1);
    const shift = prev.length + 1;
    return { from: prevStart, to: last, insert: block + "\n" + prev, anchor: from - shift, head: to - shift };
  }
  if (last >= contentEnd) return null;
  const nextEnd = lineEndAt(doc, last + 1);
  const next = doc.slice(last + 1, nextEnd);
  const shift = next.length + 1;
  return { from: first, to: nextEnd, insert: next + "\n" + block, anchor: from + shift, head: to + shift };
}

/** The edit of one toolbar action on the selection [from, to). */
export function applyAction(doc: string, from: number, to: number, action: ToolbarAction): Edit | null {
  switch (action.kind) {
    case "wrap":
      return wrapSelection(doc, from, to, action.before, action.after ?? action.before);
    case "link":
      return wrapSelection(doc, from, to, "[", "](https://)");
    case "codeBlock":
      return toggleCodeBlock(doc, from, to);
    case "clearFormatting":
      return clearFormatting(doc, from, to);
    case "lineApply":
      return lineApply(doc, from, action.insert);
    case "line":
      return lineInsert(doc, from, action.insert);
    case "table":
      return insertTable(doc, from);
    case "image":
      return insertImage(doc, from, to);
  }
}

export function applyEdit(doc: string, e: Edit): string {
  return doc.slice(0, e.from) + e.insert + doc.slice(e.to);
}

// ---- the "/" menu ----

export type SlashCategory = "heading" | "inline" | "block";

export interface SlashItem {
  key: string;
  label: string;
  hint: string;
  insert: string;
  category: SlashCategory;
}

export const SLASH_CATEGORY_LABELS: Record<SlashCategory, string> = {
  heading: "标题",
  inline: "行内",
  block: "区块",
};

export const SLASH_ITEMS: SlashItem[] = [
  { key: "h1", label: "一级标题", hint: "", insert: "# 标题\n", category: "heading" },
  { key: "h2", label: "二级标题", hint: "", insert: "## 标题\n", category: "heading" },
  { key: "h3", label: "三级标题", hint: "", insert: "### 标题\n", category: "heading" },
  { key: "b", label: "加粗", hint: "⌘B", insert: "**加粗**", category: "inline" },
  { key: "i", label: "斜体", hint: "⌘I", insert: "*斜体*", category: "inline" },
  { key: "s", label: "删除线", hint: "⌘⇧X", insert: "~~删除线~~", category: "inline" },
  { key: "mark", label: "高亮", hint: "⌘⇧H", insert: "==高亮==", category: "inline" },
  { key: "code", label: "行内代码", hint: "⌘⇧E", insert: "`代码`", category: "inline" },
  { key: "link", label: "链接", hint: "⌘K", insert: "[文字](https://)", category: "inline" },
  { key: "image", label: "图片", hint: "", insert: "![描述](https://)", category: "inline" },
  { key: "codeblock", label: "代码块", hint: "", insert: "```\n\n```\n", category: "block" },
  { key: "quote", label: "引用", hint: "", insert: "> 引用\n", category: "block" },
  { key: "ul", label: "无序列表", hint: "", insert: "- 项目\n- 项目\n", category: "block" },
  { key: "ol", label: "有序列表", hint: "", insert: "1. 项目\n2. 项目\n", category: "block" },
  { key: "check", label: "待办", hint: "", insert: "- [ ] 待办\n", category: "block" },
  { key: "table", label: "表格", hint: "", insert: TABLE_TEXT, category: "block" },
  { key: "divider", label: "分隔线", hint: "", insert: "\n---\n", category: "block" },
];

const SLASH_RE = /(?:^|\s)\/([A-Za-z0-9_]*)$/;

/** The menu's query when the text before the cursor on its line ends in "/word", else null. */
export function slashQuery(lineBeforeCursor: string): string | null {
  const m = SLASH_RE.exec(lineBeforeCursor);
  return m ? m[1] : null;
}

/** The choices for a query, in category order; every choice when none matches. */
export function slashChoices(query: string): SlashItem[] {
  const q = query.toLowerCase();
  let hits = SLASH_ITEMS.filter((i) => i.key.includes(q));
  if (hits.length === 0) hits = SLASH_ITEMS;
  const order: SlashCategory[] = ["heading", "inline", "block"];
  return order.flatMap((c) => hits.filter((i) => i.category === c));
}

/** Replaces "/query" just before the cursor with the choice's text. */
export function takeSlashChoice(cursor: number, query: string, item: SlashItem): Edit {
  const from = cursor - query.length - 1;
  const at = from + item.insert.length;
  return { from, to: cursor, insert: item.insert, anchor: at, head: at };
}

export function wrapIndex(i: number, n: number): number {
  return n === 0 ? 0 : ((i % n) + n) % n;
}

export interface Viewport {
  width: number;
  height: number;
}

/** Where the "/" menu goes, from the cursor's box in window coordinates. */
export function slashMenuPosition(cursor: { left: number; top: number; bottom: number }, vp: Viewport): { left: number; top: number } {
  let left = Math.max(4, cursor.left);
  if (vp.width - left < 220) left = vp.width - 224;
  let top = cursor.bottom + 4;
  if (vp.height - top < 220) top = cursor.top - 220;
  return { left, top };
}

/** The point the selection toolbar's box is centred above. */
export function selectionToolbarPosition(
  start: { left: number; top: number },
  end: { left: number; bottom: number },
  vp: Viewport,
): { left: number; top: number } {
  const mid = (start.left + end.left) / 2;
  const left = Math.min(Math.max(mid, 80), vp.width - 80);
  let top = start.top - 8;
  if (top < 80) top = end.bottom + 28;
  if (top > vp.height - 60) top = Math.max(60, end.bottom - 28);
  return { left, top };
}
