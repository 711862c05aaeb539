import { useCallback, useEffect, useRef, useState } from "react";

export interface Page<T> {
  items: T[];
  cursor: string | null;
  has_more: boolean;
}

export interface InfiniteList<T> {
  items: T[];
  cursor: string | null;
  hasMore: boolean;
  isLoading: boolean;
  error: unknown;
  /**
   * Loads the next page. With `after`, only while the list still ends at that cursor: a caller acting
   * on an older view of the list (a scroll notice computed before the last page came in) loads nothing.
   */
  fetchMore: (after?: string | null) => Promise<void>;
  reset: () => void;
}

interface State<T> {
  items: T[];
  cursor: string | null;
  hasMore: boolean;
  isLoading: boolean;
  error: unknown;
}

const initial = { items: [], cursor: null, hasMore: true, isLoading: false, error: null };

function idOf(item: unknown): string {
  const id = (item as { id?: unknown } | null)?.id;
  return id == null ? "" : String(id);
}

/**
 * A list loaded page by page. The guard lives in refs, so two calls in the same tick start one
 * fetch; answers that belong to a list since reset are dropped.
 */
export function useInfiniteList<T>(
  fetcher: (cursor: string | null) => Promise<Page<T>>,
  resetTrigger?: unknown,
  /** Rows already loaded by an earlier visit: shown as they were, without loading the first page again. */
  restore?: Page<T> | null,
): InfiniteList<T> {
  const [state, setState] = useState<State<T>>(() =>
    restore ? { items: restore.items, cursor: restore.cursor, hasMore: restore.has_more, isLoading: false, error: null } : initial,
  );
  const fetcherRef = useRef(fetcher);
  fetcherRef.current = fetcher;
  const loading = useRef(false);
  const cursorRef = useRef<string | null>(restore?.cursor ?? null);
  const hasMoreRef = useRef(restore ? restore.has_more : true);
  const restored = useRef(restore != null);
  const generation = useRef(0);

  const reset = useCallback(() => {
    generation.current += 1;
    loading.current = false;
    cursorRef.current = null;
    hasMoreRef.current = true;
    setState(initial);
  }, []);

  const fetchMore = useCallback(async (after?: string | null) => {
    if (after !== undefined && after !== cursorRef.current) return;
    if (loading.current) return;
    if (cursorRef.current != null && !hasMoreRef.current) return;
    loading.current = true;
    const gen = generation.current;
    const cursor = cursorRef.current;
    setState((s) => ({ ...s, isLoading: true, error: null }));
    try {
      const page = await fetcherRef.current(cursor);
      if (gen !== generation.current) return;
      cursorRef.current = page.cursor;
      hasMoreRef.current = page.has_more;
      setState((s) => {
        let items: T[];
        if (cursor == null) {
          items = page.items;
        } else {
          const seen = new Set(s.items.map(idOf));
          items = s.items.slice();
          for (const it of page.items) {
            const id = idOf(it);
            if (seen.has(id)) continue;
            seen.add(id);
            items.push(it);
          }
        }
        return { ...s, items, cursor: page.cursor, hasMore: page.has_more };
      });
    } catch (e) {
      if (gen !== generation.current) return;
      setState((s) => ({ ...s, error: e }));
    } finally {
      if (gen === generation.current) {
        loading.current = false;
        setState((s) => ({ ...s, isLoading: false }));
      }
    }
  }, []);

  useEffect(() => {
    if (restored.current) {
      restored.current = false;
      return;
    }
    reset();
    const frame = requestAnimationFrame(() => {
      void fetchMore();
    });
    return () => cancelAnimationFrame(frame);
  }, [resetTrigger, reset, fetchMore]);

  return { ...state, fetchMore, reset };
}
