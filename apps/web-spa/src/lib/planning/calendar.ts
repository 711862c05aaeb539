import { addLocalDays, localDateKey, startOfLocalDay, toDate } from "./time";

export interface Range {
  start: Date;
  end: Date;
}

/**
 * The month `offset` months from the one holding `now`: from local midnight of its first day to
 * 23:59:59.999 on the first day of the following month, so that day's events are listed too.
 */
export function monthRange(offset: number, now: Date): Range {
  const start = new Date(now.getFullYear(), now.getMonth() + offset, 1);
  const end = new Date(start.getFullYear(), start.getMonth() + 1, 1, 23, 59, 59, 999);
  return { start, end };
}

/** The Monday-first week `offset` weeks from the one holding `now`, local midnight to midnight. */
export function weekRange(offset: number, now: Date): Range {
  const today = startOfLocalDay(now);
  const fromMonday = (today.getDay() + 6) % 7;
  const start = addLocalDays(today, -fromMonday + offset * 7);
  return { start, end: new Date(addLocalDays(start, 7).getTime() - 1) };
}

export function weekDays(range: Range): Date[] {
  return Array.from({ length: 7 }, (_, i) => addLocalDays(range.start, i));
}

export interface DayGroup<T> {
  key: string;
  date: Date;
  items: T[];
}

/**
 * Groups records by the local calendar date of their start, each day by start time, days ascending,
 * keeping only days whose local date lies within the range.
 */
export function groupByLocalDay<T extends { start_at?: unknown }>(items: T[], range?: Range): DayGroup<T>[] {
  const groups = new Map<string, DayGroup<T>>();
  const lo = range ? localDateKey(range.start) : null;
  const hi = range ? localDateKey(range.end) : null;
  for (const it of items) {
    const d = toDate(it.start_at);
    if (!d) continue;
    const key = localDateKey(d);
    if (lo && key < lo) continue;
    if (hi && key > hi) continue;
    let g = groups.get(key);
    if (!g) {
      g = { key, date: startOfLocalDay(d), items: [] };
      groups.set(key, g);
    }
    g.items.push(it);
  }
  const time = (x: T) => toDate(x.start_at)?.getTime() ?? 0;
  const out = [...groups.values()].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  for (const g of out) g.items.sort((a, b) => time(a) - time(b));
  return out;
}

export function monthLabel(d: Date): string {
  return `${d.getFullYear()}年${d.getMonth() + 1}月`;
}

export function dayHeading(d: Date): string {
  return `${d.getMonth() + 1}/${d.getDate()} ${d.toLocaleDateString("zh-CN", { weekday: "short" })}`;
}
