import { beforeEach, describe, expect, it } from "vitest";
import { dueActions, overdueCount, recentInteractions, suggestedContacts, todayMarks, windowEvents } from "./today";
import { claimToast } from "./toasts";

const DAY = 86_400_000;
const now = new Date(2024, 5, 12, 10, 0);
const m = todayMarks(now);
const at = (ms: number) => new Date(now.getTime() + ms).toISOString();

describe("today's sections", () => {
  it("lists the five most urgent open actions due before the window end", () => {
    const actions = [
      { id: "p3late", status: "open", priority: 3, due_at: at(5 * 3_600_000) },
      { id: "p3early", status: "inbox", priority: 3, due_at: at(-3_600_000) },
      { id: "p2", status: "open", priority: 2, due_at: at(DAY) },
      { id: "p1", status: "open", priority: 1, due_at: at(DAY) },
      { id: "p0", status: "open", priority: 0, due_at: at(2 * 3_600_000) },
      { id: "none", status: "open", due_at: at(3_600_000) },
      { id: "done", status: "done", priority: 3, due_at: at(3_600_000) },
      { id: "waiting", status: "waiting", priority: 3, due_at: at(3_600_000) },
      { id: "far", status: "open", priority: 3, due_at: new Date(2024, 5, 15, 0, 0).toISOString() },
      { id: "undated", status: "open", priority: 3, due_at: null },
    ];
    const due = dueActions(actions, m);
    expect(due.map((a) => a.id)).toEqual(["p3early", "p3late", "p2", "p1", "none"]);
    expect(overdueCount(due, m)).toBe(1);
  });

  it("keeps events before the window end and interactions of the last week", () => {
    const events = [
      { id: "tomorrow", start_at: new Date(2024, 5, 13, 9).toISOString() },
      { id: "late", start_at: new Date(2024, 5, 14, 23, 30).toISOString() },
      { id: "beyond", start_at: new Date(2024, 5, 15, 0, 10).toISOString() },
    ];
    expect(windowEvents(events, m).map((e) => e.id)).toEqual(["tomorrow", "late"]);
    const inter = [
      { id: "new", occurred_at: at(-DAY) },
      { id: "edge", occurred_at: new Date(2024, 5, 5).toISOString() },
      { id: "old", occurred_at: at(-8 * DAY) },
    ];
    expect(recentInteractions(inter, m).map((i) => i.id)).toEqual(["new", "edge"]);
  });

  it("suggests contacts due within a week, most overdue first", () => {
    const contacts = [
      { id: "low", importance: "low", last_interaction_at: at(-400 * DAY) },
      { id: "h25", importance: "high", last_interaction_at: at(-25 * DAY) },
      { id: "h40", importance: "high", last_interaction_at: at(-40 * DAY) },
      { id: "own", importance: "low", keep_in_touch_cadence_days: 7, last_interaction_at: at(-1 * DAY) },
      { id: "never", importance: "high", last_interaction_at: null },
      { id: "fresh", importance: "medium", last_interaction_at: at(-DAY) },
    ];
    expect(suggestedContacts(contacts, now).map((s) => [s.contact.id, s.days])).toEqual([
      ["h40", -10],
      ["h25", 5],
      ["own", 6],
    ]);
  });
});

describe("toast claims", () => {
  beforeEach(() => localStorage.clear());

  it("a reminder id is claimed once, also by a second window sharing the storage", () => {
    expect(claimToast("r1", 1000)).toBe(true);
    expect(claimToast("r1", 2000)).toBe(false);
    expect(claimToast("r2", 2000)).toBe(true);
  });

  it("forgets claims older than a week and survives broken storage", () => {
    claimToast("old", 0);
    claimToast("new", 8 * DAY);
    expect(Object.keys(JSON.parse(localStorage.getItem("lumaret:reminders:toasted")!))).toEqual(["new"]);
    localStorage.setItem("lumaret:reminders:toasted", "not json");
    expect(claimToast("x", 0)).toBe(true);
    expect(claimToast("x", 0, null)).toBe(true);
  });
});
