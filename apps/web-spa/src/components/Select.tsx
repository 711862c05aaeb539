import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useClosedByDialog } from "../hooks/useClosedByDialog";

export interface SelectOption {
  value: string;
  label: string;
}

const GAP = 4;
const MAX_HEIGHT = 280;
const TYPE_AHEAD_MS = 700;

/**
 * A choice among a few fixed options, drawn by the page: the list opens in the page under the
 * field (above it when there is no room below), never as a window of its own. Keys as a person
 * expects of a drop-down: arrows, Home and End move, Enter or Space picks, Escape and Tab close,
 * typed letters jump to the option that begins with them.
 */
export function Select(props: {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  /** The field's name for assistive technology and locators. */
  label: string;
  disabled?: boolean;
  className?: string;
}) {
  const { value, onChange, options, label, disabled } = props;
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [box, setBox] = useState<{ top: number; left: number; width: number; maxHeight: number } | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const typed = useRef({ text: "", at: 0 });
  const id = useId();
  const optionId = (i: number) => `${id}-o${i}`;

  const selectedIndex = options.findIndex((o) => o.value === value);
  const selected = selectedIndex >= 0 ? options[selectedIndex] : null;

  const close = useCallback(() => setOpen(false), []);
  const show = useCallback(
    (at?: number) => {
      if (disabled || options.length === 0) return;
      setHighlight(at ?? Math.max(0, selectedIndex));
      setOpen(true);
    },
    [disabled, options.length, selectedIndex],
  );
  const pick = (i: number) => {
    const o = options[i];
    setOpen(false);
    button.current?.focus();
    if (o && o.value !== value) onChange(o.value);
  };

  const place = useCallback(() => {
    const el = button.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const wanted = Math.min(MAX_HEIGHT, (list.current?.scrollHeight ?? MAX_HEIGHT) + 2);
    const below = window.innerHeight - r.bottom - GAP - 6;
    const above = r.top - GAP - 6;
    const down = below >= wanted || below >= above;
    const maxHeight = Math.max(80, Math.min(MAX_HEIGHT, down ? below : above));
    const height = Math.min(wanted, maxHeight);
    const top = down ? r.bottom + GAP : Math.max(6, r.top - GAP - height);
    const width = Math.max(r.width, 120);
    const left = Math.max(6, Math.min(r.left, window.innerWidth - width - 6));
    setBox({ top, left, width, maxHeight });
  }, []);

  useLayoutEffect(() => {
    if (!open) {
      setBox(null);
      return;
    }
    place();
    // Once drawn, the list's own height decides whether it fits below.
    const frame = requestAnimationFrame(place);
    return () => cancelAnimationFrame(frame);
  }, [open, place]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: Event) => {
      const t = e.target as Node | null;
      if (t && (root.current?.contains(t) || list.current?.contains(t))) return;
      setOpen(false);
    };
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && list.current?.contains(e.target)) return;
      place();
    };
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", place);
    document.addEventListener("mousedown", onPress);
    document.addEventListener("touchstart", onPress);
    return () => {
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", place);
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("touchstart", onPress);
    };
  }, [open, place]);

  useClosedByDialog(open, close, [root]);

  // The highlighted row stays in sight while the arrows move it.
  useEffect(() => {
    if (!open || !box) return;
    const row = list.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [open, box, highlight]);

  const typeAhead = (ch: string) => {
    const now = Date.now();
    const t = typed.current;
    t.text = now - t.at > TYPE_AHEAD_MS ? ch : t.text + ch;
    t.at = now;
    const q = t.text.toLowerCase();
    const from = open ? highlight : Math.max(0, selectedIndex);
    // One letter pressed again steps to the next option that begins with it.
    const start = q.length === 1 ? from + 1 : from;
    for (let k = 0; k < options.length; k++) {
      const i = (start + k) % options.length;
      if (options[i].label.toLowerCase().startsWith(q) || options[i].value.toLowerCase().startsWith(q)) return i;
    }
    return -1;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.nativeEvent.isComposing || e.altKey || e.ctrlKey || e.metaKey) {
      if (e.altKey && e.key === "ArrowDown" && !open) {
        e.preventDefault();
        show();
      }
      return;
    }
    const last = options.length - 1;
    if (!open) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        show();
      } else if (e.key.length === 1 && e.key !== " ") {
        const i = typeAhead(e.key);
        if (i >= 0) {
          e.preventDefault();
          show(i);
        }
      }
      return;
    }
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        setHighlight((h) => Math.min(h + 1, last));
        return;
      case "ArrowUp":
        e.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        return;
      case "Home":
      case "PageUp":
        e.preventDefault();
        setHighlight(0);
        return;
      case "End":
      case "PageDown":
        e.preventDefault();
        setHighlight(last);
        return;
      case "Enter":
      case " ":
        e.preventDefault();
        pick(highlight);
        return;
      case "Escape":
        // The list closes; a dialog around it stays.
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
        return;
      case "Tab":
        setOpen(false);
        return;
      default:
        if (e.key.length === 1) {
          const i = typeAhead(e.key);
          if (i >= 0) {
            e.preventDefault();
            setHighlight(i);
          }
        }
    }
  };

  return (
    <div className={"select" + (props.className ? " " + props.className : "")} ref={root}>
      <button
        ref={button}
        type="button"
        className="select__button"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? `${id}-list` : undefined}
        aria-activedescendant={open ? optionId(highlight) : undefined}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : show())}
        onKeyDown={onKeyDown}
        // A space that opened or picked must not click the button again as the key comes up.
        onKeyUp={(e) => e.key === " " && e.preventDefault()}
      >
        <span className="select__value">{selected?.label ?? ""}</span>
        <span className="select__caret" aria-hidden="true">
          ▾
        </span>
      </button>
      {open
        ? createPortal(
            <div
              ref={list}
              id={`${id}-list`}
              className="select__list"
              role="listbox"
              style={{
                position: "fixed",
                zIndex: "var(--z-popover)",
                top: box?.top ?? 0,
                left: box?.left ?? 0,
                minWidth: box?.width,
                maxHeight: box?.maxHeight ?? MAX_HEIGHT,
                visibility: box ? "visible" : "hidden",
              }}
              // Presses in the list keep the focus on the field, and clicks reach nothing behind it.
              onMouseDown={(e) => {
                e.preventDefault();
                e.stopPropagation();
              }}
              onClick={(e) => e.stopPropagation()}
            >
              {options.map((o, i) => (
                <div
                  key={o.value}
                  id={optionId(i)}
                  data-index={i}
                  role="option"
                  aria-selected={o.value === value}
                  className={"select__option" + (i === highlight ? " is-highlight" : "") + (o.value === value ? " is-selected" : "")}
                  onMouseEnter={() => setHighlight(i)}
                  onClick={() => pick(i)}
                >
                  {o.label}
                </div>
              ))}
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
