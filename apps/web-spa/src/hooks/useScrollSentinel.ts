import { useEffect, useRef } from "react";

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if (oy === "auto" || oy === "scroll") return p;
  }
  return null;
}

/** Calls `fetchMore` when the returned end-of-list element comes within 200 px of view. */
export function useScrollSentinel(
  fetchMore: () => unknown,
  opts: { enabled?: boolean; isLoading: boolean; hasMore: boolean },
) {
  const ref = useRef<HTMLDivElement | null>(null);
  const enabled = opts.enabled ?? true;
  const active = enabled && opts.hasMore && !opts.isLoading;
  const fetchRef = useRef(fetchMore);
  fetchRef.current = fetchMore;

  useEffect(() => {
    const el = ref.current;
    if (!active || !el || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) fetchRef.current();
      },
      { root: scrollParent(el), rootMargin: "200px" },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [active]);

  return ref;
}
