const DAY_MS = 86_400_000;

const DEFAULT_CADENCE: Record<string, number> = { high: 30, medium: 90 };

export interface NextReminder {
  days: number | null;
  hasCadence: boolean;
  hasInteraction: true;
}

export function defaultCadenceDays(importance: string | null | undefined): number | null {
  return (importance != null && Object.hasOwn(DEFAULT_CADENCE, importance) && DEFAULT_CADENCE[importance]) || null;
}

export function effectiveCadenceDays(importance: string | null | undefined, override?: number | null): number | null {
  if (typeof override === "number" && override > 0) return override;
  return defaultCadenceDays(importance);
}

export function cadenceLabel(days: number): string {
  if (days < 30) return `每 ${days} 天`;
  if (days < 365) return `每 ${Math.floor(days / 30 + 0.5)} 个月`;
  return `每 ${(days / 365).toFixed(1)} 年`;
}

/**
 * Whole days until the contact is due again, negative once overdue. A contact never met has no
 * start to count from (days null), which the countdown shows as waiting, never as overdue.
 */
export function nextReminderIn(
  last: string | null | undefined,
  importance: string | null | undefined,
  override?: number | null,
  now: number = Date.now(),
): NextReminder {
  const cadence = effectiveCadenceDays(importance, override);
  if (cadence == null) return { days: null, hasCadence: false, hasInteraction: true };
  const t = last ? Date.parse(last) : NaN;
  if (Number.isNaN(t)) return { days: null, hasCadence: true, hasInteraction: true };
  const due = t + cadence * DAY_MS;
  return { days: Math.floor((due - now) / DAY_MS), hasCadence: true, hasInteraction: true };
}

export interface CountdownPill {
  text: string;
  fg: string;
  bg: string;
  title?: string;
}

export const WAITING_TEXT = "记一笔互动后开始计时";

/** The one pill the countdown shows, or null. */
export function countdownPill(
  last: string | null | undefined,
  importance: string | null | undefined,
  override?: number | null,
  now: number = Date.now(),
): CountdownPill | null {
  const r = nextReminderIn(last, importance, override, now);
  if (!r.hasCadence) return null;
  if (r.days == null) return { text: WAITING_TEXT, fg: "#94a3b8", bg: "#e2e8f0" };
  const title = cadenceLabel(effectiveCadenceDays(importance, override)!);
  if (r.days > 7) return null;
  if (r.days >= 1) return { text: `${r.days} 天后提醒`, fg: "#15803d", bg: "#dcfce7", title };
  const n = -r.days;
  const word = n === 0 ? "今天该联系" : n < 30 ? `已逾期 ${n} 天` : `已逾期 ${Math.round(n / 30)} 个月`;
  return { text: `❄️ ${word}`, fg: "#b91c1c", bg: "#fee2e2", title };
}
