// Markdown to HTML for every view of the app: a note, and the editor's preview of a file on disk,
// render the same text the same way. Raw HTML stays text and markdown-it refuses javascript:,
// vbscript: and file: targets (and data: outside images), so nothing in a text can run script in the
// page. Wiki links to the app's lists are an option: notes have them, a file on disk does not.
import MarkdownIt from "markdown-it";
import type StateInline from "markdown-it/lib/rules_inline/state_inline.mjs";
import type StateCore from "markdown-it/lib/rules_core/state_core.mjs";
import mark from "markdown-it-mark";
import taskLists from "markdown-it-task-lists";

export const WIKI_LIST_PATHS: Record<string, string> = {
  contact: "/contacts",
  project: "/projects",
  action: "/actions",
  event: "/events",
  interaction: "/interactions",
};

/** A heading's anchor: lower case, blanks to "-", only a-z, 0-9, CJK ideographs, "_" and "-" kept. */
export function headingId(text: string): string {
  return text
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^a-z0-9\u4e00-\u9fff\u3400-\u4dbf_-]/g, "");
}

/** The kind and title of a wiki link "[[kind:title]]" at the start of the text, or null. */
export function parseWikiLink(src: string): { kind: string; title: string; length: number } | null {
  if (!src.startsWith("[[")) return null;
  const close = src.indexOf("]]", 2);
  if (close < 0) return null;
  const inner = src.slice(2, close);
  const colon = inner.indexOf(":");
  if (colon < 1) return null;
  const kind = inner.slice(0, colon).toLowerCase();
  const title = inner.slice(colon + 1).trim();
  if (!(kind in WIKI_LIST_PATHS) || title === "") return null;
  return { kind, title, length: close + 2 };
}

function wikiLinks(md: MarkdownIt) {
  md.inline.ruler.before("link", "wikilink", (state: StateInline, silent: boolean) => {
    const found = parseWikiLink(state.src.slice(state.pos));
    if (!found) return false;
    if (!silent) {
      const open = state.push("link_open", "a", 1);
      open.attrs = [
        ["href", "#" + WIKI_LIST_PATHS[found.kind]],
        ["class", "wikilink"],
        ["data-wikilink-kind", found.kind],
        ["data-wikilink-title", found.title],
      ];
      const t = state.push("text", "", 0);
      t.content = `${found.kind}:${found.title}`;
      state.push("link_close", "a", -1);
    }
    state.pos += found.length;
    return true;
  });
}

function headingIds(md: MarkdownIt) {
  md.core.ruler.push("heading_ids", (state: StateCore) => {
    const tokens = state.tokens;
    for (let i = 0; i < tokens.length; i++) {
      if (tokens[i].type !== "heading_open") continue;
      const inline = tokens[i + 1];
      const text = (inline?.children ?? [])
        .filter((c) => c.type === "text" || c.type === "code_inline")
        .map((c) => c.content)
        .join("");
      const id = headingId(text);
      if (id !== "") tokens[i].attrSet("id", id);
    }
    return true;
  });
}

export interface MarkdownOptions {
  /** "[[kind:title]]" becomes a link to that kind's list. */
  wikiLinks: boolean;
}

export type MarkdownRenderer = (text: string) => string;

/**
 * A renderer: CommonMark without raw HTML, bare web addresses linked, no typographic replacements,
 * single line breaks kept as they are; highlighted "==text==", pipe tables, read-only task items and
 * heading ids.
 */
export function createMarkdownRenderer(options: MarkdownOptions): MarkdownRenderer {
  const md = new MarkdownIt({ html: false, linkify: true, breaks: false, typographer: false })
    .use(mark)
    .use(taskLists, { enabled: false })
    .use(headingIds);
  if (options.wikiLinks) md.use(wikiLinks);
  return (text) => md.render(text ?? "");
}

let noteRenderer: MarkdownRenderer | null = null;

/** A note's Markdown as HTML, wiki links included. */
export function renderMarkdown(text: string): string {
  noteRenderer ??= createMarkdownRenderer({ wikiLinks: true });
  return noteRenderer(text);
}

/**
 * Cuts Markdown into pieces that render alike on their own: only at blank lines outside fenced
 * blocks, once a piece has reached the target size. A large document then renders piece by piece,
 * and an edit renders again only the piece it touched.
 */
export function splitMarkdownChunks(text: string, target = 16_384): string[] {
  if (text.length <= target) return [text];
  const chunks: string[] = [];
  let start = 0;
  let pos = 0;
  let inFence = false;
  while (pos < text.length) {
    const nl = text.indexOf("\n", pos);
    const end = nl < 0 ? text.length : nl;
    const line = text.slice(pos, end);
    if (/^\s*(```|~~~)/.test(line)) inFence = !inFence;
    const next = nl < 0 ? text.length : nl + 1;
    if (!inFence && line.trim() === "" && next - start >= target) {
      chunks.push(text.slice(start, next));
      start = next;
    }
    pos = next;
  }
  if (start < text.length) chunks.push(text.slice(start));
  return chunks;
}
