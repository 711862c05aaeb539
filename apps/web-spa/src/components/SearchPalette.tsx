import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useUserId } from "../hooks/useLocalUser";
import { useSearch } from "../hooks/useSearch";
import { errorText } from "../lib/errorText";
import { navigateOutsideRouter } from "../lib/navigate";
import { useDebounced } from "../hooks/useDebounced";
import { useEscapeKey } from "../hooks/useEscapeKey";
import { buildSections, paletteKey, type KindFilter, type SearchRow } from "../lib/searchRows";
import { SearchKindFilter, SearchRowBody } from "./SearchResults";
import "./search.css";

/** The keyboard-driven search overlay; mounted while open, so each opening starts afresh. */
export default function SearchPalette({ initialQuery = "", onClose }: { initialQuery?: string; onClose: () => void }) {
  const userId = useUserId();
  const [text, setText] = useState(initialQuery);
  const [filter, setFilter] = useState<KindFilter>("all");
  const [active, setActive] = useState<number | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const query = useDebounced(text, 250);
  useEscapeKey(onClose);

  useEffect(() => {
    setText(initialQuery);
    setFilter("all");
    input.current?.focus();
  }, [initialQuery]);

  const enabled = userId != null && query.trim() !== "";
  const q = useSearch(query, true, enabled);
  const sections = useMemo(() => (enabled && q.data ? buildSections(q.data, filter) : []), [enabled, q.data, filter]);
  const items = useMemo(() => sections.flatMap((s) => s.rows), [sections]);
  // The chosen row goes back to the first only when the rows themselves change: the same results
  // read again (a refetch, a second opening) keep the choice.
  const rowsKey = items.map((r) => r.to).join("\n");
  useEffect(() => setActive(rowsKey === "" ? null : 0), [query, rowsKey]);

  const open = (row: SearchRow) => {
    onClose();
    navigateOutsideRouter(row.to);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const move = paletteKey(e.key, active, items.length);
    if (!move || move.type === "close") return;
    e.preventDefault();
    if (move.type === "active") setActive(move.index);
    else open(items[move.index]);
  };

  let body;
  if (query.trim() === "" || text.trim() === "") {
    body = (
      <div className="search-empty">
        <p>想找什么？</p>
        <p className="muted small">输入关键词开始搜索，或按 Esc 关闭</p>
      </div>
    );
  } else if (q.isError) {
    body = (
      <div className="search-error" role="alert">
        搜索失败: {errorText(q.error)}
      </div>
    );
  } else if (q.isPending || (q.isFetching && !q.data)) {
    body = <div className="muted">搜索中…</div>;
  } else if (items.length === 0) {
    body = (
      <div className="search-empty">
        <p>未找到匹配的结果</p>
        <p className="muted small">试试换个关键词</p>
      </div>
    );
  } else {
    let i = -1;
    body = sections.map((s) => (
      <section key={s.kind} className="search-section">
        <h3>
          {s.icon} {s.title}
        </h3>
        <div role="listbox" aria-label={s.title}>
          {s.rows.map((row) => {
            const index = ++i;
            return (
              <div
                key={row.key}
                role="option"
                tabIndex={-1}
                aria-selected={index === active}
                className={"search-row" + (index === active ? " is-active" : "")}
                data-to={row.to}
                onMouseEnter={() => setActive(index)}
                onClick={() => open(row)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    e.stopPropagation();
                    open(row);
                  }
                }}
              >
                <SearchRowBody row={row} />
              </div>
            );
          })}
        </div>
      </section>
    ));
  }

  return (
    <div className="overlay-backdrop" onClick={onClose}>
      <div
        className="overlay-dialog search-palette"
        role="dialog"
        aria-modal="true"
        aria-label="搜索"
        data-initial-query={initialQuery}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        <div className="search-palette__box">
          <input
            ref={input}
            aria-label="搜索关键词"
            placeholder="搜索联系人、互动、日程、待办、项目、笔记…"
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          {text !== "" ? (
            <button
              type="button"
              className="icon-button"
              aria-label="清空"
              onClick={() => {
                setText("");
                input.current?.focus();
              }}
            >
              ✕
            </button>
          ) : null}
        </div>
        <SearchKindFilter value={filter} onChange={setFilter} />
        <div className="search-palette__results">{body}</div>
        <div className="search-palette__footer muted small">
          <kbd>↑</kbd>
          <kbd>↓</kbd> 选择 <kbd>↵</kbd> 打开 <kbd>Esc</kbd> 关闭{" "}
          <span>
            <kbd>{"\\"}</kbd> 是快速记录，与此无关
          </span>
        </div>
      </div>
    </div>
  );
}

export { SearchPalette };
