import { useEffect, useRef, type RefObject } from "react";

/**
 * Calls `close` when a modal dialog appears anywhere on the page while `open` holds, unless the
 * dialog holds one of `own` (the picker is part of it). A floating list stands above the page at
 * the top of the stacking order, so left open it would shine through a dialog's backdrop and take
 * clicks meant for nothing behind it.
 */
export function useClosedByDialog(open: boolean, close: () => void, own: RefObject<HTMLElement | null>[]): void {
  const cb = useRef(close);
  cb.current = close;
  const mine = useRef(own);
  mine.current = own;
  useEffect(() => {
    if (!open || typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver((records) => {
      for (const r of records) {
        for (const node of r.addedNodes) {
          if (!(node instanceof Element)) continue;
          const modal = node.matches('[aria-modal="true"]') ? node : node.querySelector('[aria-modal="true"]');
          if (!modal) continue;
          if (mine.current.some((ref) => ref.current != null && modal.contains(ref.current))) continue;
          cb.current();
          return;
        }
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [open]);
}
