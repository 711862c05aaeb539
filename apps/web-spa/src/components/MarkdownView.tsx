import { useMemo, type MouseEvent } from "react";
import { useNavigate } from "react-router-dom";
import { renderMarkdown } from "../lib/markdown";

/**
 * A note's Markdown, rendered at once. A wiki link names a list screen; the click goes through the router so the
 * page is not reloaded and the list's route is what the address shows.
 */
export function MarkdownView({ body, className }: { body: string; className?: string }) {
  const html = useMemo(() => renderMarkdown(body), [body]);
  const navigate = useNavigate();
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const a = (e.target as HTMLElement).closest?.("a.wikilink");
    if (!a) return;
    const href = a.getAttribute("href") ?? "";
    e.preventDefault();
    navigate(href.startsWith("#") ? href.slice(1) : href);
  };
  return (
    <div className={"markdown-body" + (className ? " " + className : "")} onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />
  );
}
