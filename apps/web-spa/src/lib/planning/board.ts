import { STATUSES, type Status } from "./meta";
import { startOfLocalDay, toDate } from "./time";
import { str } from "../text";

export interface ActionLike {
  id: string;
  title?: unknown;
  status?: unknown;
  priority?: unknown;
  due_at?: unknown;
  completed_at?: unknown;
  category?: unknown;
  contact_nickname?: unknown;
}

/** The section an action is listed in: cancelled and dropped count as done, unknown as inbox. */
export function sectionOf(status: unknown): Status {
  if (status === "cancelled" || status === "dropped") return "done";
  return (STATUSES as readonly unknown[]).includes(status) ? (status as Status) : "inbox";
}

const prio = (a: ActionLike) => (typeof a.priority === "number" ? a.priority : 0);

/** Priority high to low; then dated before undated, earliest due first; else the loaded order. */
export function sortSection<T extends ActionLike>(list: T[]): T[] {
  return list
    .map((a, i) => ({ a, i, due: toDate(a.due_at)?.getTime() ?? null }))
    .sort((x, y) => {
      if (prio(y.a) !== prio(x.a)) return prio(y.a) - prio(x.a);
      if (x.due != null && y.due != null && x.due !== y.due) return x.due - y.due;
      if ((x.due == null) !== (y.due == null)) return x.due == null ? 1 : -1;
      return x.i - y.i;
    })
    .map((x) => x.a);
}

export function filterActions<T extends ActionLike>(list: T[], priority: number | "all", search: string): T[] {
  const q = search.trim().toLowerCase();
  return list.filter((a) => {
    if (priority !== "all" && a.priority !== priority) return false;
    if (q === "") return true;
    const hay = [a.title, a.category, a.contact_nickname].map(str).join(" ");
    return hay.toLowerCase().includes(q);
  });
}

export function groupSections<T extends ActionLike>(list: T[]): Record<Status, T[]> {
  const out: Record<Status, T[]> = { inbox: [], open: [], waiting: [], done: [] };
  for (const a of list) out[sectionOf(a.status)].push(a);
  for (const s of STATUSES) out[s] = sortSection(out[s]);
  return out;
}

export function isOverdue(a: ActionLike, now: Date): boolean {
  const d = toDate(a.due_at);
  return d != null && d < now;
}

export interface BoardFigures {
  active: number;
  done: number;
  overdue: number;
  doneToday: number;
  progress: number;
}

export function boardFigures(sections: Record<Status, ActionLike[]>, now: Date): BoardFigures {
  const active = sections.inbox.length + sections.open.length + sections.waiting.length;
  const done = sections.done.length;
  const overdue = [...sections.inbox, ...sections.open].filter((a) => isOverdue(a, now)).length;
  const midnight = startOfLocalDay(now);
  const doneToday = sections.done.filter((a) => {
    const c = toDate(a.completed_at);
    return c != null && c >= midnight;
  }).length;
  const progress = active + doneToday === 0 ? 0 : Math.round((doneToday / (active + doneToday)) * 100);
  return { active, done, overdue, doneToday, progress };
}

/**
 * The update a status change sends: only the status, and the completion time when moving into
 * done. Moving out sends no completion time, so the stored one stays and nothing else is touched.
 */
export function statusChange(id: string, status: string, now: Date): { id: string; status: string; completed_at?: string } {
  return status === "done" ? { id, status, completed_at: now.toISOString() } : { id, status };
}

const COLLAPSED_KEY = "lumaret:actions:collapsed";

export function readCollapsed(): Status[] {
  try {
    const v = JSON.parse(localStorage.getItem(COLLAPSED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((s): s is Status => (STATUSES as readonly unknown[]).includes(s)) : [];
  } catch {
    return [];
  }
}

export function writeCollapsed(list: Status[]): void {
  try {
    localStorage.setItem(COLLAPSED_KEY, JSON.stringify(list));
  } catch {
    // storage full or disabled: the board still works, it only forgets
  }
}
