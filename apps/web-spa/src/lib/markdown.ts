// Markdown to HTML for previews. Raw HTML stays text and unsafe link schemes are refused by the
// parser, so a note can never run script in the page.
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
      const text = (inline?.children ?? []).filter((c) => c.type === "text" || c.type === "code_inline").map((c) => c.content).join("");
      const id = headingId(text);
      if (id !== "") tokens[i].attrSet("id", id);
    }
    return true;
  });
}

let instance: MarkdownIt | null = null;
function parser(): MarkdownIt {
  if (!instance) {
    instance = new MarkdownIt({ html: false, linkify: true, breaks: false, typographer: false })
      .use(mark)
      .use(taskLists, { enabled: false })
      .use(wikiLinks)
      .use(headingIds);
  }
  return instance;
}

export function renderMarkdown(text: string): string {
  return parser().render(text ?? "");
}
