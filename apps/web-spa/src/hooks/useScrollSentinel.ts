import { useEffect, useRef } from "react";

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if (oy === "auto" || oy === "scroll") return p;
  }
  return null;
}

/**
 * Calls `fetchMore` when the returned end-of-list element comes within 200 px of view. `at` is where
 * the list as drawn ends (its cursor); it is handed to `fetchMore`, since a notice about the drawn list
 * can arrive after the next page is already in but not yet drawn.
 */
export function useScrollSentinel(
  fetchMore: (at?: string | null) => unknown,
  opts: { enabled?: boolean; isLoading: boolean; hasMore: boolean; at?: string | null },
) {
  const ref = useRef<HTMLDivElement | null>(null);
  const enabled = opts.enabled ?? true;
  const active = enabled && opts.hasMore && !opts.isLoading;
  const at = opts.at;
  const fetchRef = useRef(fetchMore);
  fetchRef.current = fetchMore;

  useEffect(() => {
    const el = ref.current;
    if (!active || !el || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) fetchRef.current(at);
      },
      { root: scrollParent(el), rootMargin: "200px" },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [active, at]);

  return ref;
}
