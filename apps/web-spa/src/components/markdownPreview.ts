// Live preview inside the Markdown source: markers are hidden except on the cursor's line, where
// they are faint, and the content they mark is styled. Only the visible part of the document is
// decorated, so a very large file costs no more than a small one.
import { syntaxTree } from "@codemirror/language";
import type { Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";

const hide = Decoration.replace({});
const faint = Decoration.mark({ class: "cm-md-faint" });
const bold = Decoration.mark({ class: "cm-md-bold" });
const italic = Decoration.mark({ class: "cm-md-italic" });
const code = Decoration.mark({ class: "cm-md-code" });
const linkText = Decoration.mark({ class: "cm-md-link-text" });

const BLOCK_CLASSES: Record<string, string> = {
  ATXHeading1: "cm-md-heading",
  ATXHeading2: "cm-md-heading",
  ATXHeading3: "cm-md-heading",
  ATXHeading4: "cm-md-heading",
  ATXHeading5: "cm-md-heading",
  ATXHeading6: "cm-md-heading",
  SetextHeading1: "cm-md-heading",
  SetextHeading2: "cm-md-heading",
  Blockquote: "cm-md-quote",
  BulletList: "cm-md-list",
  OrderedList: "cm-md-list",
  HorizontalRule: "cm-md-hr",
  FencedCode: "cm-md-fenced",
  CodeBlock: "cm-md-fenced",
};

function children(node: SyntaxNode, name: string): SyntaxNode[] {
  const out: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === name) out.push(c);
  return out;
}

function buildDecorations(view: EditorView): DecorationSet {
  const { state } = view;
  const doc = state.doc;
  const cursorLine = doc.lineAt(state.selection.main.head).number;
  const ranges: Range<Decoration>[] = [];
  const linesDone = new Set<string>();
  const tree = syntaxTree(state);
  const text = (from: number, to: number) => doc.sliceString(from, to);
  // Replacing decorations may not cross a line break.
  const marker = (from: number, to: number, active: boolean) => {
    if (to <= from) return;
    if (!active && text(from, to).includes("\n")) return;
    ranges.push((active ? faint : hide).range(from, to));
  };

  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        const node = ref.node;
        if (node.from === 0) return;
        const name = node.name;
        const active = doc.lineAt(node.from).number === cursorLine;
        const blockClass = BLOCK_CLASSES[name];
        if (blockClass) {
          const first = doc.lineAt(Math.max(node.from, from)).number;
          const last = doc.lineAt(Math.min(node.to, to)).number;
          for (let n = first; n <= last; n++) {
            const key = `${n}:${blockClass}`;
            if (linesDone.has(key)) continue;
            linesDone.add(key);
            ranges.push(Decoration.line({ class: blockClass }).range(doc.line(n).from));
          }
        }
        switch (name) {
          case "Emphasis":
          case "StrongEmphasis": {
            const marks = children(node, "EmphasisMark");
            if (marks.length < 2) return;
            const open = marks[0];
            const close = marks[marks.length - 1];
            marker(open.from, open.to, active);
            marker(close.from, close.to, active);
            if (close.from > open.to) ranges.push((name === "Emphasis" ? italic : bold).range(open.to, close.from));
            return;
          }
          case "InlineCode": {
            const marks = children(node, "CodeMark");
            if (marks.length < 2 || marks[0].to - marks[0].from !== 1) return;
            const open = marks[0];
            const close = marks[marks.length - 1];
            marker(open.from, open.to, active);
            marker(close.from, close.to, active);
            if (close.from > open.to) ranges.push(code.range(open.to, close.from));
            return;
          }
          case "Link": {
            const marks = children(node, "LinkMark");
            // Only "[text](target)": the closing bracket directly followed by the round one.
            if (marks.length < 4 || text(marks[0].from, marks[0].to) !== "[") return;
            const closeBracket = marks[1];
            if (text(closeBracket.from, closeBracket.to) !== "]" || text(closeBracket.to, closeBracket.to + 1) !== "(") return;
            marker(marks[0].from, marks[0].to, active);
            marker(closeBracket.from, node.to, active);
            if (closeBracket.from > marks[0].to) ranges.push(linkText.range(marks[0].to, closeBracket.from));
            return false;
          }
          case "Image":
            marker(node.from, node.to, false);
            return false;
        }
        if (name.startsWith("ATXHeading")) {
          const mark = node.firstChild;
          if (mark && mark.name === "HeaderMark") {
            let end = mark.to;
            while (end < node.to && (text(end, end + 1) === " " || text(end, end + 1) === "\t")) end++;
            marker(mark.from, end, active);
          }
        }
        return undefined;
      },
    });
  }
  return Decoration.set(ranges, true);
}

export const markdownPreview = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = buildDecorations(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) {
        this.decorations = buildDecorations(u.view);
      }
    }
  },
  { decorations: (v) => v.decorations },
);
