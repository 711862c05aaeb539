import type { MouseEvent } from "react";
import { SEARCH_KINDS, type KindFilter, type SearchRow } from "../lib/searchRows";

const FILTERS: [KindFilter, string, string][] = [
  ["all", "全部", "·"],
  ...SEARCH_KINDS.map((k): [KindFilter, string, string] => [k.kind, k.title, k.icon]),
];

/** The kind filter of the palette and the search screen: "全部" first, then each kind. */
export function SearchKindFilter({ value, onChange }: { value: KindFilter; onChange: (k: KindFilter) => void }) {
  return (
    <div className="search-filter" role="group" aria-label="筛选类型">
      {FILTERS.map(([k, label, icon]) => (
        <button key={k} type="button" className="chip" aria-pressed={value === k} onClick={() => onChange(k)}>
          {icon} {label}
        </button>
      ))}
    </div>
  );
}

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
