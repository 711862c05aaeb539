function parse(v: unknown): Date | null {
  if (typeof v !== "string" || v === "") return null;
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** "6月1日" in the local zone; the empty text for a missing or unreadable time. */
export function formatMonthDay(v: unknown): string {
  const d = parse(v);
  return d ? d.toLocaleDateString("zh-CN", { month: "long", day: "numeric" }) : "";
}

/** "6月1日 09:05" in the local zone, 24-hour clock. */
export function formatMonthDayTime(v: unknown): string {
  const d = parse(v);
  return d
    ? d.toLocaleString("zh-CN", { month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: false })
    : "";
}

/** "2024/06/01 09:05" in the local zone, 24-hour clock. */
export function formatDateTime(v: unknown): string {
  const d = parse(v);
  return d
    ? d.toLocaleString("zh-CN", {
        year: "numeric",
        month: "2-digit",
        day: "2-digit",
        hour: "2-digit",
        minute: "2-digit",
        hour12: false,
      })
    : "";
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The value of a local date-and-time field: "YYYY-MM-DDTHH:mm". */
export function toLocalInput(v: unknown): string {
  const d = parse(v);
  if (!d) return "";
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A local date-and-time field read in the local zone, written as UTC text with milliseconds. */
export function fromLocalInput(v: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(v);
  if (!m) throw new Error(v === "" ? "时间不能为空" : `无法识别的时间: ${v}`);
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0, 0);
  return d.toISOString();
}
