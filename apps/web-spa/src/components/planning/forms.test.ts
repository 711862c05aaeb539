import { describe, expect, it } from "vitest";
import { actionInput, fieldsOf } from "./ActionForm";
import { endIsOwn, eventEditInput, eventFieldsOf, eventInput, withInferredEnd, withStart, type EventFields } from "./EventForm";

const base: EventFields = { title: " 晚饭 ", type: "会面", start: "", end: "", location: "", participants: [], projectId: "", lead: null };

describe("event form", () => {
  it.each([
    ["2024-06-12T10:00", "", "2024-06-12T11:00"],
    ["2024-06-12T12:00", "2024-06-12T11:00", "2024-06-12T13:00"],
    ["2024-06-12T10:00", "2024-06-12T14:00", "2024-06-12T14:00"],
    ["2024-06-12T10:00", "2024-06-12T10:00", "2024-06-12T11:00"],
    ["2024-06-12T23:30", "garbage", "2024-06-13T00:30"],
    ["", "2024-06-12T14:00", "2024-06-12T14:00"],
  ])("start %s with end %s ends at %s", (start, end, want) => {
    expect(withInferredEnd({ ...base, start, end }).end).toBe(want);
  });

  // The start moves from 09:00 to `next`.
  it.each<[string, string, boolean, string, string]>([
    ["an end not set follows a later start", "2024-06-12T10:00", false, "2024-06-12T14:00", "2024-06-12T15:00"],
    ["an end not set follows an earlier start", "2024-06-12T10:00", false, "2024-06-12T08:00", "2024-06-12T09:00"],
    ["an end the person set stays", "2024-06-12T12:00", true, "2024-06-12T10:00", "2024-06-12T12:00"],
    ["an end the person set gives way once it is not after the start", "2024-06-12T12:00", true, "2024-06-12T14:00", "2024-06-12T15:00"],
    ["an emptied start leaves the end", "2024-06-12T10:00", false, "", "2024-06-12T10:00"],
  ])("%s", (_, end, endSet, next, want) => {
    expect(withStart({ ...base, start: "2024-06-12T09:00", end }, next, endSet).end).toBe(want);
  });

  it.each([
    ["", "", false],
    ["2024-06-12T09:00", "", false],
    ["2024-06-12T09:00", "2024-06-12T10:00", false],
    ["2024-06-12T09:00", "2024-06-12T11:30", true],
  ])("start %s with end %s: set by the person %s", (start, end, own) => {
    expect(endIsOwn({ ...base, start, end })).toBe(own);
  });

  it("an event without an end opens with start plus one hour and sends it", () => {
    const f = eventFieldsOf({
      id: "e",
      title: "x",
      type: "会议",
      start_at: new Date(2024, 5, 12, 9, 30).toISOString(),
      end_at: null,
      reminder_lead_minutes: 1440,
    });
    expect(f.end).toBe("2024-06-12T10:30");
    const input = eventInput({ ...f, participants: ["c1", "c2", "c3"] });
    expect(input.end_at).toBe(new Date(2024, 5, 12, 10, 30).toISOString());
    expect(input.contact_id).toBe("c1");
    expect(input.reminder_lead_minutes).toBe(1440);
  });

  describe("an edit sends what the user changed, and null for what was emptied", () => {
    const stored = {
      id: "e",
      title: "周会",
      type: "会议",
      // Seconds the form does not show: an edit that leaves the start alone keeps them.
      start_at: new Date(2024, 5, 12, 9, 0, 30).toISOString(),
      end_at: new Date(2024, 5, 12, 10, 0).toISOString(),
      location: "会议室",
      contact_id: "c1",
      project_id: "p1",
      reminder_lead_minutes: 15,
    };
    const opened = eventFieldsOf(stored);

    it("untouched fields stay out", () => {
      expect(eventEditInput(opened, opened, stored)).toEqual({});
    });

    it.each<[string, Partial<EventFields>, Record<string, unknown>]>([
      ["a new title only", { title: "周会（改）" }, { title: "周会（改）" }],
      ["不提醒", { lead: null }, { reminder_lead_minutes: null }],
      ["准时 is a lead of 0, not no reminder", { lead: 0 }, { reminder_lead_minutes: 0 }],
      ["no participant left", { participants: [] }, { contact_id: null }],
      ["emptied location", { location: "   " }, { location: null }],
      ["emptied end", { end: "" }, { end_at: null }],
      ["no project", { projectId: "" }, { project_id: null }],
      ["a new start", { start: "2024-06-12T09:30" }, { start_at: new Date(2024, 5, 12, 9, 30).toISOString() }],
    ])("%s", (_, change, sent) => {
      expect(eventEditInput({ ...opened, ...change }, opened, stored)).toEqual(sent);
    });

    it.each<[string, string | null]>([
      ["no end", null],
      ["an end before the start", new Date(2024, 5, 12, 8, 0).toISOString()],
    ])("an event stored with %s saves the end the form showed, even when nothing else changed", (_, end_at) => {
      const odd = { ...stored, end_at };
      const f = eventFieldsOf(odd);
      expect(f.end).toBe("2024-06-12T10:00");
      expect(eventEditInput(f, f, odd)).toEqual({ end_at: new Date(2024, 5, 12, 10, 0).toISOString() });
    });

    it("the form opens with every participant, the event's contact first among them", () => {
      expect(eventFieldsOf(stored, ["c1", "c2"]).participants).toEqual(["c1", "c2"]);
      expect(eventFieldsOf(stored, []).participants).toEqual(["c1"]);
    });

    it("fields that were empty and still are stay out: no participants the form never showed are dropped", () => {
      const bare = { ...stored, location: null, contact_id: null, project_id: null, reminder_lead_minutes: null };
      const f = eventFieldsOf(bare);
      const sent = eventEditInput({ ...f, title: "x", location: "" }, f, bare);
      expect(sent).toEqual({ title: "x" });
    });
  });

  it("sends UTC texts and nulls for empty optional fields", () => {
    const input = eventInput({ ...base, start: "2024-06-12T10:00", location: "  " });
    expect(input).toMatchObject({
      title: "晚饭",
      end_at: null,
      location: null,
      contact_id: null,
      project_id: null,
      reminder_lead_minutes: null,
    });
    expect(input.start_at).toBe(new Date(2024, 5, 12, 10, 0).toISOString());
  });
});

describe("action form", () => {
  const now = new Date(Date.UTC(2024, 5, 12, 2, 0));
  const open = { id: "a", title: "t", status: "open", priority: 1, completed_at: null };
  const done = { id: "a", title: "t", status: "done", priority: 1, completed_at: "2024-06-01T00:00:00.000Z" };

  it.each([
    ["open → done stamps now", open, "done", now.toISOString()],
    ["done stays done keeps the stored time", done, "done", undefined],
    ["done without a time gets one", { ...done, completed_at: null }, "done", now.toISOString()],
    ["done → waiting sends none", done, "waiting", undefined],
  ])("%s", (_, before, status, completed_at) => {
    expect(actionInput({ ...fieldsOf(before), status }, now, before, fieldsOf(before)).completed_at).toBe(completed_at);
  });

  it("empties travel as null", () => {
    const input = actionInput({ ...fieldsOf(open), category: " ", due: "" }, now);
    expect(input).toMatchObject({ category: null, due_at: null, contact_id: null, project_id: null });
  });

  it("an edit sends only what changed, null for what was emptied, and no completion time", () => {
    const stored = {
      ...open,
      category: "工作",
      due_at: new Date(2024, 5, 14, 18, 30, 45).toISOString(),
      contact_id: "c1",
      project_id: "p1",
    };
    const opened = fieldsOf(stored);
    expect(actionInput(opened, now, stored, opened)).toEqual({});
    expect(actionInput({ ...opened, priority: 3 }, now, stored, opened)).toEqual({ priority: 3 });
    // A completion time sent as null would empty it: leaving done keeps it by not sending it.
    expect(actionInput({ ...fieldsOf(done), status: "open" }, now, done, fieldsOf(done))).toEqual({ status: "open" });
    expect("completed_at" in actionInput(fieldsOf(done), now, done, fieldsOf(done))).toBe(false);
    // Emptied on the form: null; empty before and after: not sent.
    expect(actionInput({ ...opened, category: "", due: "" }, now, stored, opened)).toEqual({ category: null, due_at: null });
    const bare = fieldsOf(open);
    expect(actionInput({ ...bare, title: "新" }, now, open, bare)).toEqual({ title: "新" });
  });
});
