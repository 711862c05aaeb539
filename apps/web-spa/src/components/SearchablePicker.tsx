import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useClosedByDialog } from "../hooks/useClosedByDialog";
import { filterOptions, overflowText, visibleRows, type PickerOption, composing } from "../lib/picker";

export type { PickerOption };

const LIST_HEIGHT = 320;
const GAP = 4;

export function SearchablePicker(props: {
  value: string;
  onChange: (id: string) => void;
  options: PickerOption[];
  placeholder?: string;
  emptyText?: string;
  disabled?: boolean;
  emptyState?: ReactNode;
  /**
   * Pinned under the rows; given as a function it receives the list's close, to use once it has
   * picked, and the text typed in the search field.
   */
  footer?: ReactNode | ((close: () => void, query: string) => ReactNode);
}) {
  const { value, onChange, options, disabled, emptyState, footer } = props;
  const placeholder = props.placeholder ?? "搜索…";
  const emptyText = props.emptyText ?? "没有匹配的项";
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [box, setBox] = useState<{ top: number; left: number; width: number } | null>(null);
  const field = useRef<HTMLDivElement | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);

  const selected = options.find((o) => o.id === value) ?? null;
  const matches = useMemo(() => filterOptions(options, query), [options, query]);
  const { rows, hidden } = visibleRows(matches);

  const openList = useCallback(() => {
    if (disabled) return;
    setOpen(true);
    setQuery("");
    setHighlight(0);
    input.current?.focus();
  }, [disabled]);

  const close = useCallback(() => {
    setOpen(false);
    setQuery("");
  }, []);

  const pick = (o: PickerOption) => {
    onChange(o.id);
    close();
  };

  const place = useCallback(() => {
    const el = field.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const below = r.bottom + GAP + LIST_HEIGHT <= window.innerHeight;
    const top = below ? r.bottom + GAP : Math.max(0, r.top - LIST_HEIGHT - GAP);
    setBox({ top, left: r.left, width: r.width });
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (field.current?.contains(t) || list.current?.contains(t))) return;
      close();
    };
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    document.addEventListener("mousedown", onPress);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      document.removeEventListener("mousedown", onPress);
    };
  }, [open, place, close]);

  useClosedByDialog(open, close, [field, list]);

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    // Keys that confirm an input method's composition are the input method's.
    if (composing(e)) return;
    if (!open) {
      if (e.key === "ArrowDown" || e.key === "Enter") {
        e.preventDefault();
        openList();
      }
      return;
    }
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setHighlight((h) => Math.min(h + 1, Math.max(0, matches.length - 1)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const o = matches[highlight];
      if (o) pick(o);
    } else if (e.key === "Escape") {
      // The list closes; a dialog around the picker stays with what was typed in it.
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  const noMatch = matches.length === 0;
  return (
    <div className="picker" ref={field} style={disabled ? { opacity: 0.5, pointerEvents: "none" } : undefined}>
      <input
        ref={input}
        className="picker__input"
        value={open ? query : (selected?.label ?? "")}
        placeholder={selected ? selected.label : placeholder}
        disabled={disabled}
        onFocus={() => {
          if (!open) openList();
        }}
        onChange={(e) => {
          if (!open) openList();
          setQuery(e.target.value);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
        role="combobox"
        aria-expanded={open}
      />
      {!open && selected && !disabled ? (
        <button
          type="button"
          className="picker__clear"
          aria-label="清除"
          onClick={() => {
            onChange("");
            openList();
          }}
        >
          ✕
        </button>
      ) : null}
      <span className="picker__caret" aria-hidden="true">
        ▾
      </span>
      {open && box
        ? createPortal(
            <div
              ref={list}
              className="picker__list"
              role="listbox"
              style={{ position: "fixed", zIndex: "var(--z-popover)", top: box.top, left: box.left, width: box.width }}
            >
              <div className="picker__rows" style={{ maxHeight: footer ? 240 : 280, overflowY: "auto" }}>
                {noMatch ? (
                  <div className="picker__empty">{options.length === 0 && emptyState ? emptyState : emptyText}</div>
                ) : (
                  rows.map((o, i) => {
                    const isSel = o.id === value;
                    return (
                      <div
                        key={o.id}
                        role="option"
                        aria-selected={isSel}
                        className={"picker__row" + (i === highlight ? " is-highlight" : "") + (isSel ? " is-selected" : "")}
                        onMouseEnter={() => setHighlight(i)}
                        onMouseDown={(e) => {
                          e.preventDefault();
                          pick(o);
                        }}
                      >
                        <div className="picker__label">{o.label}</div>
                        {o.sublabel ? <div className="picker__sublabel">{o.sublabel}</div> : null}
                      </div>
                    );
                  })
                )}
                {hidden > 0 ? <div className="picker__more">{overflowText(hidden)}</div> : null}
              </div>
              {footer ? <div className="picker__footer">{typeof footer === "function" ? footer(close, query) : footer}</div> : null}
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
