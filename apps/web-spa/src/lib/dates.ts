// Stored times as the contact and interaction screens show them. Reading a stored time and the
// date-and-time field's value are shared with the planning screens (./planning/time).
import { fromLocalInput as readLocalInput, toDate as parse } from "./planning/time";

/** "6月1日" in the local zone; the empty text for a missing or unreadable time. */
export function formatMonthDay(v: unknown): string {
  const d = parse(v);
  return d ? d.toLocaleDateString("zh-CN", { month: "long", day: "numeric" }) : "";
}

/** "6月1日 09:05" in the local zone, 24-hour clock. */
export function formatMonthDayTime(v: unknown): string {
  const d = parse(v);
  return d ? d.toLocaleString("zh-CN", { month: "long", day: "numeric", hour: "2-digit", minute: "2-digit", hour12: false }) : "";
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

export { toLocalInput } from "./planning/time";

/** A local date-and-time field read in the local zone, as UTC text; a field that holds no time throws. */
export function fromLocalInput(v: string): string {
  const iso = readLocalInput(v);
  if (iso == null) throw new Error(v === "" ? "时间不能为空" : `无法识别的时间: ${v}`);
  return iso;
}
