import { nextReminderIn } from "../people/keepInTouch";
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

type Due = { status?: unknown; priority?: unknown; due_at?: unknown };
type KeepInTouch = { last_interaction_at?: unknown; importance?: unknown; keep_in_touch_cadence_days?: unknown };
const time = (v: unknown) => toDate(v)?.getTime() ?? null;

/** Open and inbox actions due before the window end, overdue included; priority first, then due. */
export function dueActions<T extends Due>(actions: T[], m: TodayMarks): T[] {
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

export function overdueCount(due: Due[], m: TodayMarks): number {
  return due.filter((a) => a.status !== "done" && (time(a.due_at) ?? Infinity) < m.now.getTime()).length;
}

export function windowEvents<T extends { start_at?: unknown }>(events: T[], m: TodayMarks): T[] {
  return events.filter((e) => (time(e.start_at) ?? Infinity) < m.windowEnd.getTime());
}

export function recentInteractions<T extends { occurred_at?: unknown } | Record<string, unknown>>(list: T[], m: TodayMarks): T[] {
  return list.filter((i) => (time(i.occurred_at) ?? -Infinity) >= m.weekStart.getTime()).slice(0, 10);
}

export function activeProjects<T extends { completed_at?: unknown }>(list: T[]): T[] {
  return list.filter((p) => p.completed_at == null || p.completed_at === "");
}

/** The contact's keep-in-touch countdown, read from its own fields. */
function keepInTouchDays(c: KeepInTouch, now: Date) {
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const override = typeof c.keep_in_touch_cadence_days === "number" ? c.keep_in_touch_cadence_days : null;
  return nextReminderIn(text(c.last_interaction_at), text(c.importance), override, now.getTime());
}

export function suggestedContacts<T extends KeepInTouch>(contacts: T[], now: Date): Array<{ contact: T; days: number }> {
  const due: Array<{ contact: T; days: number }> = [];
  for (const contact of contacts) {
    const { days } = keepInTouchDays(contact, now);
    if (days != null && days <= 7) due.push({ contact, days });
  }
  return due.sort((a, b) => a.days - b.days).slice(0, 5);
}
