import MarkdownIt from "markdown-it";

// Raw HTML in the source is shown as text, and markdown-it refuses javascript:, vbscript: and
// file: targets (and data: outside images), so nothing in a document can run script.
const md = new MarkdownIt({ html: false, linkify: false, typographer: false });

export function renderMarkdown(source: string): string {
  return md.render(source);
}
