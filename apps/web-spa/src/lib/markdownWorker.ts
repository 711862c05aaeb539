// Renders Markdown pieces off the page's thread, so a large preview never stalls typing.
import { createMarkdownRenderer } from "./markdown";

const render = createMarkdownRenderer({ wikiLinks: false });

self.onmessage = (e: MessageEvent<{ id: number; chunks: string[] }>) => {
  const { id, chunks } = e.data;
  self.postMessage({ id, html: chunks.map(render) });
};
