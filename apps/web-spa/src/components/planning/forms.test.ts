import { describe, expect, it } from "vitest";
import { actionInput, fieldsOf } from "./ActionForm";
import { eventEditInput, eventFieldsOf, eventInput, withInferredEnd, type EventFields } from "./EventForm";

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

  it("an event without an end opens with start plus one hour and sends it", () => {
    const f = eventFieldsOf({ id: "e", title: "x", type: "会议", start_at: new Date(2024, 5, 12, 9, 30).toISOString(), end_at: null, reminder_lead_minutes: 1440 });
    expect(f.end).toBe("2024-06-12T10:30");
    const input = eventInput({ ...f, participants: ["c1", "c2", "c3"] });
    expect(input.end_at).toBe(new Date(2024, 5, 12, 10, 30).toISOString());
    expect(input.contact_id).toBe("c1");
    expect(input.reminder_lead_minutes).toBe(1440);
  });

  describe("an edit sends what the user left and null for what was emptied", () => {
    const stored = {
      id: "e",
      title: "周会",
      type: "会议",
      start_at: new Date(2024, 5, 12, 9, 0).toISOString(),
      end_at: new Date(2024, 5, 12, 10, 0).toISOString(),
      location: "会议室",
      contact_id: "c1",
      project_id: "p1",
      reminder_lead_minutes: 15,
    };
    const untouched = eventEditInput(eventFieldsOf(stored), stored);

    it("untouched fields go back as stored", () => {
      expect(untouched).toEqual({
        title: "周会",
        type: "会议",
        start_at: stored.start_at,
        end_at: stored.end_at,
        location: "会议室",
        contact_id: "c1",
        project_id: "p1",
        reminder_lead_minutes: 15,
      });
    });

    it.each<[string, Partial<EventFields>, Record<string, unknown>]>([
      ["不提醒", { lead: null }, { reminder_lead_minutes: null }],
      ["准时 is a lead of 0, not no reminder", { lead: 0 }, { reminder_lead_minutes: 0 }],
      ["no participant left", { participants: [] }, { contact_id: null }],
      ["emptied location", { location: "   " }, { location: null }],
      ["emptied end", { end: "" }, { end_at: null }],
      ["no project", { projectId: "" }, { project_id: null }],
    ])("%s", (_, change, sent) => {
      expect(eventEditInput({ ...eventFieldsOf(stored), ...change }, stored)).toEqual({ ...untouched, ...sent });
    });

    it("fields that were empty and still are stay out: no participants the form never showed are dropped", () => {
      const bare = { ...stored, location: null, contact_id: null, project_id: null, reminder_lead_minutes: null };
      const sent = eventEditInput(eventFieldsOf(bare), bare);
      for (const k of ["location", "contact_id", "project_id", "reminder_lead_minutes"]) expect(k in sent).toBe(false);
    });
  });

  it("sends UTC texts and nulls for empty optional fields", () => {
    const input = eventInput({ ...base, start: "2024-06-12T10:00", location: "  " });
    expect(input).toMatchObject({ title: "晚饭", end_at: null, location: null, contact_id: null, project_id: null, reminder_lead_minutes: null });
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
    expect(actionInput({ ...fieldsOf(before), status }, now, before).completed_at).toBe(completed_at);
  });

  it("empties travel as null", () => {
    const input = actionInput({ ...fieldsOf(open), category: " ", due: "" }, now);
    expect(input).toMatchObject({ category: null, due_at: null, contact_id: null, project_id: null });
  });

  it("an edit sends the stored values, null for what was emptied, and no completion time", () => {
    const stored = {
      ...open,
      category: "工作",
      due_at: new Date(2024, 5, 14, 18, 30).toISOString(),
      contact_id: "c1",
      project_id: "p1",
    };
    const sent = actionInput(fieldsOf(stored), now, stored);
    expect(sent).toEqual({
      title: "t",
      status: "open",
      priority: 1,
      category: "工作",
      due_at: stored.due_at,
      contact_id: "c1",
      project_id: "p1",
    });
    // A completion time sent as null would empty it: leaving done keeps it by not sending it.
    expect("completed_at" in actionInput({ ...fieldsOf(done), status: "open" }, now, done)).toBe(false);
    expect("completed_at" in actionInput(fieldsOf(done), now, done)).toBe(false);
    // Emptied on the form: null; empty before and after: not sent.
    expect(actionInput({ ...fieldsOf(stored), category: "", due: "" }, now, stored)).toMatchObject({ category: null, due_at: null });
    const bare = actionInput(fieldsOf(open), now, open);
    for (const k of ["category", "due_at", "contact_id", "project_id"]) expect(k in bare).toBe(false);
  });
});
