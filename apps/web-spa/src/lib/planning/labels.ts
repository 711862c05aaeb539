import { hhmm, monthDay, roundHalfUp, startOfLocalDay, toDate } from "./time";

const HOUR = 3_600_000;
const DAY = 86_400_000;

/** The Today screen's due label of an action. */
export function relativeDueLabel(due: unknown, now: Date): string {
  const d0 = toDate(due);
  if (!d0) return "";
  const d = d0.getTime() - now.getTime();
  const hours = roundHalfUp(d / HOUR);
  const days = roundHalfUp(d / DAY);
  if (d < 0) return hours < -23 ? `已过期 ${Math.abs(days)} 天` : `已过期 ${Math.abs(hours)} 小时`;
  if (days === 0) return hours <= 1 ? "1 小时内" : `${hours} 小时后`;
  if (days === 1) return `明天 ${hhmm(d0)}`;
  if (days === 2) return `后天 ${hhmm(d0)}`;
  return monthDay(d0);
}

/** Whole local days between today and the event's day: 今天, 明天, 后天, else the short weekday. */
export function formatDayLabel(start: unknown, now: Date): string {
  const d = toDate(start);
  if (!d) return "";
  const n = roundHalfUp((startOfLocalDay(d).getTime() - startOfLocalDay(now).getTime()) / DAY);
  if (n === 0) return "今天";
  if (n === 1) return "明天";
  if (n === 2) return "后天";
  return d.toLocaleDateString("zh-CN", { weekday: "short" });
}

export function daysSinceLabel(last: unknown, now: Date): string {
  const d = toDate(last);
  if (!d) return "从未";
  const days = Math.max(0, Math.floor((now.getTime() - d.getTime()) / DAY));
  if (days === 0) return "今天";
  if (days === 1) return "昨天";
  if (days < 30) return `${days} 天前`;
  return `${roundHalfUp(days / 30)} 个月前`;
}

export type Tone = "danger" | "warning" | "muted";

/**
 * The board's due label. Overdue (before today, not done) shows the date and 已过期; today and
 * tomorrow show the day and time; later days the date alone. A done action is never overdue: its
 * past due time shows as the date.
 */
export function boardDueLabel(due: unknown, done: boolean, now: Date): { text: string; tone: Tone } | null {
  const d = toDate(due);
  if (!d) return null;
  const today = startOfLocalDay(now);
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  const after = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 2);
  if (d < today) return done ? { text: monthDay(d), tone: "muted" } : { text: `${monthDay(d)} 已过期`, tone: "danger" };
  if (d < tomorrow) return { text: `今天 ${hhmm(d)}`, tone: "warning" };
  if (d < after) return { text: `明天 ${hhmm(d)}`, tone: "warning" };
  return { text: monthDay(d), tone: "muted" };
}
