import { useEffect, useState } from "react";

/** The value as it was `ms` after its last change; with no delay (0 or less) the value itself at once. */
export function useDebounced<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  const now = ms <= 0;
  useEffect(() => {
    if (now) {
      setV(value);
      return;
    }
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms, now]);
  return now ? value : v;
}
