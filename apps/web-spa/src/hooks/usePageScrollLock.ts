import { useEffect } from "react";

/** Keeps the page itself from scrolling while the calling screen is shown. */
export function usePageScrollLock(): void {
  useEffect(() => {
    const body = document.body;
    const previous = body.style.overflow;
    body.style.overflow = "hidden";
    return () => {
      body.style.overflow = previous;
    };
  }, []);
}
