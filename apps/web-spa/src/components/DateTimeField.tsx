import { useRef, useState, type KeyboardEvent } from "react";
import { Popover } from "./Popover";
import { WEEKDAYS, displayDateTime, formatTyped, monthWeeks, parseDateTime, weekdayOf, withDay } from "../lib/dateTimeText";

const pad = (n: number) => String(n).padStart(2, "0");
const todayKey = () => {
  const d = new Date();
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

/**
 * A local date and time, typed as digits ("203005061000" shows as "2030-05-06 10:00") or picked
 * from a calendar in the page. Its value has the form of a browser's local date-time field,
 * "YYYY-MM-DDTHH:MM", and is "" while the text names no complete minute; an empty field shows
 * nothing that could pass for a value.
 */
export function DateTimeField(props: {
  value: string;
  onChange: (value: string) => void;
  required?: boolean;
  disabled?: boolean;
  /** The field's name when no label element around it gives one. */
  label?: string;
}) {
  const { value, onChange, disabled } = props;
  const [text, setText] = useState(() => displayDateTime(value));
  const [seen, setSeen] = useState(value);
  const [left, setLeft] = useState(false);
  const [open, setOpen] = useState(false);
  const [page, setPage] = useState<{ year: number; month: number }>({ year: 2000, month: 1 });
  const anchor = useRef<HTMLDivElement | null>(null);
  const input = useRef<HTMLInputElement | null>(null);

  // A value set from outside (a proposal, a following end time, a clear button) replaces the text,
  // unless the text already says it.
  if (value !== seen) {
    setSeen(value);
    if ((parseDateTime(text) ?? "") !== value) setText(displayDateTime(value));
  }

  const emit = (next: string) => {
    if (next !== value) onChange(next);
  };

  const openCalendar = () => {
    const m = /^(\d{4})-(\d{2})/.exec(value || todayKey());
    setPage({ year: Number(m?.[1] ?? 2000), month: Number(m?.[2] ?? 1) });
    setOpen(true);
  };
  const closeCalendar = () => {
    setOpen(false);
    input.current?.focus();
  };
  const pickDay = (key: string) => {
    const next = withDay(value, key, "09:00");
    setText(displayDateTime(next));
    emit(next);
    closeCalendar();
  };
  const clear = () => {
    setText("");
    emit("");
    closeCalendar();
  };
  const turn = (by: number) =>
    setPage(({ year, month }) => {
      const d = new Date(year, month - 1 + by, 1);
      return { year: d.getFullYear(), month: d.getMonth() + 1 };
    });

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Escape" && open) {
      // The calendar closes; a dialog around the field stays.
      e.preventDefault();
      e.stopPropagation();
      closeCalendar();
    } else if (e.key === "ArrowDown" && e.altKey && !open) {
      e.preventDefault();
      openCalendar();
    }
  };

  const invalid = left && text.trim() !== "" && parseDateTime(text) == null;
  const selectedDay = value.slice(0, 10);
  const today = todayKey();
  return (
    <div className={"datetime-field" + (invalid ? " is-invalid" : "") + (disabled ? " is-disabled" : "")} ref={anchor}>
      <input
        ref={input}
        type="text"
        className="datetime-field__input"
        inputMode="numeric"
        autoComplete="off"
        spellCheck={false}
        placeholder="年-月-日 时:分"
        aria-label={props.label}
        aria-invalid={invalid || undefined}
        required={props.required}
        disabled={disabled}
        value={text}
        onChange={(e) => {
          const el = e.target;
          const raw = el.value;
          const kind = (e.nativeEvent as InputEvent).inputType ?? "insertText";
          // Separators go in as digits arrive at the end; an edit in the middle or an erasure is
          // left as the person made it.
          const next = kind.startsWith("insert") && el.selectionStart === raw.length ? formatTyped(raw) : raw;
          setText(next);
          setLeft(false);
          emit(parseDateTime(next) ?? "");
        }}
        onBlur={() => {
          setLeft(true);
          const v = parseDateTime(text);
          if (v != null) setText(displayDateTime(v));
        }}
        onKeyDown={onKeyDown}
      />
      <span className="datetime-field__weekday" aria-hidden="true">
        {weekdayOf(value)}
      </span>
      <button
        type="button"
        className="datetime-field__open"
        aria-label="选择日期"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => (open ? setOpen(false) : openCalendar())}
      >
        📅
      </button>
      <Popover anchor={anchor} open={open} align="bottom-start" onClose={() => setOpen(false)}>
        <div className="calendar" role="group" aria-label="日历" onKeyDown={onKeyDown}>
          <div className="calendar__head">
            <button type="button" className="calendar__turn" aria-label="上个月" onClick={() => turn(-1)}>
              ‹
            </button>
            <span className="calendar__title">
              {page.year}年{page.month}月
            </span>
            <button type="button" className="calendar__turn" aria-label="下个月" onClick={() => turn(1)}>
              ›
            </button>
          </div>
          <div className="calendar__grid">
            {WEEKDAYS.map((w) => (
              <span key={w} className="calendar__weekday">
                {w}
              </span>
            ))}
            {monthWeeks(page.year, page.month)
              .flat()
              .map((d) => (
                <button
                  key={d.key}
                  type="button"
                  className={
                    "calendar__day" +
                    (d.inMonth ? "" : " is-other") +
                    (d.key === today ? " is-today" : "") +
                    (d.key === selectedDay ? " is-selected" : "")
                  }
                  aria-label={`${d.year}年${d.month}月${d.day}日`}
                  aria-pressed={d.key === selectedDay}
                  onClick={() => pickDay(d.key)}
                >
                  {d.day}
                </button>
              ))}
          </div>
          <div className="calendar__foot">
            <button type="button" className="link-button" onClick={clear}>
              清除
            </button>
            <button type="button" className="link-button" onClick={() => pickDay(today)}>
              今天
            </button>
          </div>
        </div>
      </Popover>
    </div>
  );
}
