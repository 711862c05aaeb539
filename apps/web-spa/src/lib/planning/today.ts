import { toDate, startOfLocalDay } from "./time";

const DAY = 86_400_000;

export interface TodayMarks {
  now: Date;
  dayStart: Date;
  windowEnd: Date;
  weekStart: Date;
}

export function todayMarks(now: Date): TodayMarks {
  const dayStart = startOfLocalDay(now);
  return {
    now,
    dayStart,
    windowEnd: new Date(dayStart.getTime() + 3 * DAY),
    weekStart: new Date(dayStart.getTime() - 7 * DAY),
  };
}

type Rec = { [key: string]: unknown };
const time = (v: unknown) => toDate(v)?.getTime() ?? null;

/** Open and inbox actions due before the window end, overdue included; priority first, then due. */
export function dueActions<T extends Rec>(actions: T[], m: TodayMarks): T[] {
  const end = m.windowEnd.getTime();
  return actions
    .filter((a) => (a.status === "inbox" || a.status === "open") && (time(a.due_at) ?? Infinity) < end)
    .sort((a, b) => {
      const pa = typeof a.priority === "number" ? a.priority : 0;
      const pb = typeof b.priority === "number" ? b.priority : 0;
      return pb - pa || (time(a.due_at) ?? 0) - (time(b.due_at) ?? 0);
    })
    .slice(0, 5);
}

export function overdueCount(due: Rec[], m: TodayMarks): number {
  return due.filter((a) => a.status !== "done" && (time(a.due_at) ?? Infinity) < m.now.getTime()).length;
}

export function windowEvents<T extends Rec>(events: T[], m: TodayMarks): T[] {
  return events.filter((e) => (time(e.start_at) ?? Infinity) < m.windowEnd.getTime());
}

export function recentInteractions<T extends Rec>(list: T[], m: TodayMarks): T[] {
  return list.filter((i) => (time(i.occurred_at) ?? -Infinity) >= m.weekStart.getTime()).slice(0, 10);
}

export function activeProjects<T extends Rec>(list: T[]): T[] {
  return list.filter((p) => p.completed_at == null || p.completed_at === "");
}

const DEFAULT_CADENCE: Record<string, number> = { high: 30, medium: 90 };

/** The contact's own cadence when above 0, else its importance's default, else none. */
export function effectiveCadenceDays(importance: unknown, override: unknown): number | null {
  if (typeof override === "number" && override > 0) return override;
  return DEFAULT_CADENCE[importance as string] ?? null;
}

/** Whole days until the contact is due for a keep-in-touch (negative when overdue). */
export function keepInTouchDays(c: Rec, now: Date): { days: number | null; hasCadence: boolean } {
  const cadence = effectiveCadenceDays(c.importance, c.keep_in_touch_cadence_days);
  if (cadence == null) return { days: null, hasCadence: false };
  const last = time(c.last_interaction_at);
  if (last == null) return { days: null, hasCadence: true };
  return { days: Math.floor((last + cadence * DAY - now.getTime()) / DAY), hasCadence: true };
}

export function suggestedContacts<T extends Rec>(contacts: T[], now: Date): Array<{ contact: T; days: number }> {
  return contacts
    .map((contact) => ({ contact, ...keepInTouchDays(contact, now) }))
    .filter((x): x is { contact: T; days: number; hasCadence: boolean } => x.hasCadence && x.days != null && x.days <= 7)
    .sort((a, b) => a.days - b.days)
    .slice(0, 5)
    .map(({ contact, days }) => ({ contact, days }));
}

/** The keep-in-touch pill of a contact row, or null when none is shown. */
export function countdownPill(days: number | null, hasCadence: boolean): { text: string; color: string; bg: string } | null {
  if (!hasCadence) return null;
  if (days == null) return { text: "记一笔互动后开始计时", color: "#94a3b8", bg: "#e2e8f0" };
  if (days > 7) return null;
  if (days >= 1) return { text: `${days} 天后提醒`, color: "#15803d", bg: "#dcfce7" };
  const n = -days;
  const what = n === 0 ? "今天该联系" : n < 30 ? `已逾期 ${n} 天` : `已逾期 ${Math.floor(n / 30 + 0.5)} 个月`;
  return { text: `❄️ ${what}`, color: "#b91c1c", bg: "#fee2e2" };
}
