// The text of the app's own date-and-time field. Its value is what a browser's local date-time
// field holds ("YYYY-MM-DDTHH:MM", or "" while nothing complete is entered); what the person sees
// and types is "YYYY-MM-DD HH:MM", which the field builds from typed digits.

/** Separators between the parts, in order: year-month-day hour:minute. */
const SEPARATORS = ["-", "-", " ", ":"];
const WIDTHS = [4, 2, 2, 2, 2];

/** The digit groups of a typed text; null when it holds anything but digits and date separators. */
function groups(raw: string): string[] | null {
  if (!/^[\d\s\-/:.T年月日时分号點点]*$/.test(raw)) return null;
  const found = raw.match(/\d+/g) ?? [];
  const out: string[] = [];
  // A run longer than its part spills into the next parts, so "203005061000" reads as five parts.
  for (const run of found) {
    let rest = run;
    while (rest !== "" && out.length < WIDTHS.length) {
      const width = WIDTHS[out.length];
      out.push(rest.slice(0, width));
      rest = rest.slice(width);
    }
  }
  return out.slice(0, WIDTHS.length);
}

/**
 * The text as typed, with the separators put in as the digits arrive: "20300" becomes "2030-0".
 * No separator is added after the last digit, so erasing one never brings it back. A text with
 * other characters is left as it is.
 */
export function formatTyped(raw: string): string {
  const parts = groups(raw);
  if (parts == null) return raw;
  let out = "";
  parts.forEach((p, i) => {
    if (i > 0) out += SEPARATORS[i - 1];
    out += p;
  });
  // A separator the person typed after a complete part stays.
  const endsWithSeparator = /[\s\-/:.T年月日时分号]$/.test(raw);
  if (endsWithSeparator && parts.length > 0 && parts.length < WIDTHS.length) out += SEPARATORS[parts.length - 1];
  return out;
}

function daysIn(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The field's value for a typed text: "YYYY-MM-DDTHH:MM" when it names one real minute, else null. */
export function parseDateTime(raw: string): string | null {
  const parts = groups(raw.trim());
  if (parts == null || parts.length !== 5 || parts[0].length !== 4) return null;
  const [y, mo, d, h, mi] = parts.map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo) || h > 23 || mi > 59) return null;
  return `${parts[0]}-${pad(mo)}-${pad(d)}T${pad(h)}:${pad(mi)}`;
}

/** What the field shows for a value: "2030-05-06T10:00" -> "2030-05-06 10:00"; "" for none. */
export function displayDateTime(value: string): string {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(value);
  return m ? `${m[1]} ${m[2]}` : "";
}

export const WEEKDAYS = ["一", "二", "三", "四", "五", "六", "日"];

/** "周三" for the day of a value; "" for none. */
export function weekdayOf(value: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!m) return "";
  const day = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getDay();
  return "周" + WEEKDAYS[(day + 6) % 7];
}

export interface CalendarDay {
  year: number;
  month: number; // 1-12
  day: number;
  inMonth: boolean;
  key: string; // "YYYY-MM-DD"
}

/** The weeks of a month's page, Monday first, with the days of the neighbouring months that fill them. */
export function monthWeeks(year: number, month: number): CalendarDay[][] {
  const first = new Date(year, month - 1, 1);
  const lead = (first.getDay() + 6) % 7;
  const start = new Date(year, month - 1, 1 - lead);
  const weeks: CalendarDay[][] = [];
  const cur = new Date(start);
  do {
    const week: CalendarDay[] = [];
    for (let i = 0; i < 7; i++) {
      const y = cur.getFullYear();
      const m = cur.getMonth() + 1;
      const d = cur.getDate();
      week.push({ year: y, month: m, day: d, inMonth: m === month, key: `${y}-${pad(m)}-${pad(d)}` });
      cur.setDate(d + 1);
    }
    weeks.push(week);
  } while (cur.getMonth() + 1 === month && cur.getFullYear() === year);
  return weeks;
}

/** The value with its day set to `dayKey`, keeping its time (a value without one takes `fallbackTime`). */
export function withDay(value: string, dayKey: string, fallbackTime: string): string {
  const time = /T(\d{2}:\d{2})/.exec(value)?.[1] ?? fallbackTime;
  return `${dayKey}T${time}`;
}
