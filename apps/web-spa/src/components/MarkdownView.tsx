import MarkdownIt from "markdown-it";
import { forwardRef, useMemo } from "react";

// Raw HTML in the source is shown as text, and markdown-it refuses javascript:, vbscript: and
// file: targets (and data: outside images), so nothing in a document can run script.
const md = new MarkdownIt({ html: false, linkify: false, typographer: false });

/** Markdown rendered to HTML for reading. */
export const MarkdownView = forwardRef<HTMLDivElement, { source: string; className?: string }>(function MarkdownView(
  { source, className },
  ref,
) {
  const html = useMemo(() => md.render(source), [source]);
  return <div ref={ref} className={"md-view" + (className ? " " + className : "")} dangerouslySetInnerHTML={{ __html: html }} />;
});

export default MarkdownView;
