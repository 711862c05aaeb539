// Renders Markdown pieces off the page's thread, so a large preview never stalls typing.
import { renderMarkdown } from "./markdownRender";

self.onmessage = (e: MessageEvent<{ id: number; chunks: string[] }>) => {
  const { id, chunks } = e.data;
  self.postMessage({ id, html: chunks.map(renderMarkdown) });
};
