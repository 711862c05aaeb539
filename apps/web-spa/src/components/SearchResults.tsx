import type { MouseEvent } from "react";
import type { SearchRow } from "../lib/searchRows";

/** One hit: its title (dimmed with "📦" when archived), meta text and, on the screen, its tag. */
export function SearchRowBody({ row, showTag }: { row: SearchRow; showTag?: boolean }) {
  return (
    <>
      <span className="search-row__title" style={row.archived ? { opacity: 0.65 } : undefined}>
        {row.archived ? "📦 " : ""}
        {row.title}
      </span>
      {row.meta ? <span className="search-row__meta muted small">{row.meta}</span> : null}
      {showTag && row.tag ? <span className="search-row__tag small">{row.tag}</span> : null}
    </>
  );
}

export const stop = (e: MouseEvent) => e.stopPropagation();
