import { forwardRef, useEffect, useMemo, useRef, useState } from "react";
import { createMarkdownRenderer, splitMarkdownChunks, type MarkdownRenderer } from "../lib/markdown";
import "./markdownView.css";

// Below this size the whole text renders at once on the page's thread.
const CHUNKED_FROM = 65_536;
const CACHE_LIMIT = 4_000;

// A file on disk, as the worker renders it: the app's wiki links mean nothing there.
let renderer: MarkdownRenderer | null = null;
function renderMarkdown(source: string): string {
  renderer ??= createMarkdownRenderer({ wikiLinks: false });
  return renderer(source);
}

// Rendered pieces by their source; an edit renders again only the pieces it changed.
const cache = new Map<string, string>();
function remember(source: string, html: string) {
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(source, html);
}

type Waiting = { chunks: string[]; done: () => void };
let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, Waiting>();

function renderHere(w: Waiting) {
  for (const c of w.chunks) if (!cache.has(c)) remember(c, renderMarkdown(c));
  w.done();
}

function getWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "undefined" ? null : new Worker(new URL("../lib/markdownWorker.ts", import.meta.url), { type: "module" });
  } catch {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (e: MessageEvent<{ id: number; html: string[] }>) => {
      const w = waiting.get(e.data.id);
      if (!w) return;
      waiting.delete(e.data.id);
      w.chunks.forEach((c, i) => remember(c, e.data.html[i]));
      w.done();
    };
    // A web view that cannot start the worker renders on the page's thread instead.
    worker.onerror = () => {
      worker = null;
      const pending = [...waiting.values()];
      waiting.clear();
      pending.forEach(renderHere);
    };
  }
  return worker;
}

const HEADING_RE = /<h[123][ >]/g;
const countHeadings = (html: string) => html.match(HEADING_RE)?.length ?? 0;
// A piece out of sight is an empty box of about its height until it comes near the view: a whole
// large document in the page at once costs seconds of layout.
const estimateHeight = (source: string) => Math.max(24, Math.round(source.length * 0.45));

function Chunk({ source, index, near }: { source: string; index: number; near: boolean }) {
  const html = cache.get(source);
  const heights = useRef<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (near && html != null && box.current) heights.current = box.current.offsetHeight;
  }, [near, html]);
  const show = near && html != null;
  return (
    <div
      ref={box}
      className="md-view__chunk"
      data-index={index}
      data-headings={html == null ? undefined : countHeadings(html)}
      style={show ? undefined : { height: heights.current ?? estimateHeight(source) }}
      dangerouslySetInnerHTML={{ __html: show ? html : "" }}
    />
  );
}

/**
 * A Markdown document rendered for reading, however large: from 64 KB on it renders piece by piece
 * in a worker and fills in only the pieces near the view.
 */
export const ChunkedMarkdownView = forwardRef<HTMLDivElement, { source: string; className?: string }>(function ChunkedMarkdownView(
  { source, className },
  ref,
) {
  const chunked = source.length >= CHUNKED_FROM;
  const small = useMemo(() => (chunked ? "" : renderMarkdown(source)), [chunked, source]);
  const chunks = useMemo(() => (chunked ? splitMarkdownChunks(source) : []), [chunked, source]);
  const [, setVersion] = useState(0);
  const [near, setNear] = useState<Set<number>>(() => new Set([0, 1, 2]));
  const root = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const missing = [...new Set(chunks.filter((c) => !cache.has(c)))];
    if (missing.length === 0) return;
    let alive = true;
    const job: Waiting = { chunks: missing, done: () => alive && setVersion((v) => v + 1) };
    const w = getWorker();
    if (w) {
      const id = nextId++;
      waiting.set(id, job);
      w.postMessage({ id, chunks: missing });
    } else renderHere(job);
    return () => {
      alive = false;
    };
  }, [chunks]);

  useEffect(() => {
    const el = root.current;
    if (!chunked || !el || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        setNear((old) => {
          const next = new Set(old);
          for (const e of entries) {
            const i = Number((e.target as HTMLElement).dataset.index);
            if (e.isIntersecting) next.add(i);
            else next.delete(i);
          }
          return next;
        });
      },
      { rootMargin: "1500px 0px" },
    );
    el.querySelectorAll(".md-view__chunk").forEach((c) => io.observe(c));
    return () => io.disconnect();
  }, [chunked, chunks.length]);

  const cls = "md-view" + (className ? " " + className : "");
  const setRoot = (el: HTMLDivElement | null) => {
    root.current = el;
    if (typeof ref === "function") ref(el);
    else if (ref) ref.current = el;
  };
  if (!chunked) return <div ref={setRoot} className={cls} dangerouslySetInnerHTML={{ __html: small }} />;
  const ready = chunks.every((c) => cache.has(c));
  const observed = typeof IntersectionObserver !== "undefined";
  return (
    <div ref={setRoot} className={cls} data-ready={ready}>
      {chunks.map((c, i) => (
        <Chunk key={i} source={c} index={i} near={!observed || near.has(i)} />
      ))}
    </div>
  );
});

/**
 * Scrolls a rendered view to its n-th level 1 to 3 heading (the last one when there are fewer),
 * bringing a piece that is still an empty box into view first.
 */
export function scrollViewToHeading(view: HTMLElement, index: number) {
  const pieces = view.querySelectorAll<HTMLElement>(".md-view__chunk");
  if (pieces.length === 0) {
    const hs = view.querySelectorAll("h1, h2, h3");
    if (hs.length > 0) (hs[Math.min(index, hs.length - 1)] as HTMLElement).scrollIntoView?.({ block: "start" });
    return;
  }
  let seen = 0;
  let target: HTMLElement | null = null;
  let within = 0;
  for (const p of pieces) {
    const n = Number(p.dataset.headings ?? 0);
    if (n > 0) {
      target = p;
      within = Math.min(index - seen, n - 1);
    }
    if (seen + n > index) break;
    seen += n;
  }
  if (!target) return;
  const piece = target;
  piece.scrollIntoView?.({ block: "start" });
  // The piece fills in once it is near the view; then the heading itself can be reached.
  let tries = 0;
  const settle = () => {
    const hs = piece.querySelectorAll("h1, h2, h3");
    if (hs.length > within) (hs[within] as HTMLElement).scrollIntoView?.({ block: "start" });
    else if (tries++ < 20) requestAnimationFrame(settle);
  };
  requestAnimationFrame(settle);
}
