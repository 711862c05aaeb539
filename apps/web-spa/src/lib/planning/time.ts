// Local wall-clock helpers. Days and hours shown to the user are local; what is sent is UTC.

const pad = (n: number) => String(n).padStart(2, "0");

/** A Date for a stored time text, or null when it is empty or not a time. */
export function toDate(v: unknown): Date | null {
  if (typeof v !== "string" || v.trim() === "") return null;
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The local date key "YYYY-MM-DD" of an instant; never sliced from the ISO text. */
export function localDateKey(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function startOfLocalDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** Local midnight `n` calendar days after the given day; counts days, not 24-hour steps. */
export function addLocalDays(d: Date, n: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

/** "YYYY-MM-DDTHH:MM" in local time, the value of a datetime-local field; "" for no time. */
export function toLocalInput(v: unknown): string {
  const d = toDate(v);
  if (!d) return "";
  return `${localDateKey(d)}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A datetime-local value as UTC text with milliseconds and "Z"; null when empty or unreadable. */
export function fromLocalInput(v: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(v.trim());
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0);
  return Number.isNaN(d.getTime()) ? null : d.toISOString();
}

/** A datetime-local value one hour later (local wall clock), or "" when unreadable. */
export function plusOneHour(v: string): string {
  const iso = fromLocalInput(v);
  if (!iso) return "";
  return toLocalInput(new Date(new Date(iso).getTime() + 3_600_000).toISOString());
}

export function hhmm(v: unknown): string {
  const d = v instanceof Date ? v : toDate(v);
  return d ? `${pad(d.getHours())}:${pad(d.getMinutes())}` : "";
}

/** Month and day in the Chinese short form, e.g. "6/30". */
export function monthDay(v: unknown): string {
  const d = v instanceof Date ? v : toDate(v);
  return d ? `${d.getMonth() + 1}/${d.getDate()}` : "";
}

export function fullStamp(v: unknown): string {
  const d = toDate(v);
  return d ? d.toLocaleString("zh-CN") : "—";
}

export function dateOnly(v: unknown): string {
  const d = toDate(v);
  return d ? d.toLocaleDateString("zh-CN") : "—";
}

export function dateTime(v: unknown): string {
  const d = toDate(v);
  return d
    ? d.toLocaleString("zh-CN", { year: "numeric", month: "numeric", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: false })
    : "—";
}

/** Rounds to the nearest whole number, halves upward (−0.5 gives 0, 2.5 gives 3). */
export function roundHalfUp(x: number): number {
  const r = Math.floor(x + 0.5);
  return r === 0 ? 0 : r;
}
