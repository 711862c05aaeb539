import { describe, expect, it } from "vitest";
import { actionInput, fieldsOf } from "./ActionForm";
import { eventFieldsOf, eventInput, withInferredEnd, type EventFields } from "./EventForm";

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
    ["done stays done keeps the stored time", done, "done", null],
    ["done without a time gets one", { ...done, completed_at: null }, "done", now.toISOString()],
    ["done → waiting sends none", done, "waiting", null],
  ])("%s", (_, before, status, completed_at) => {
    expect(actionInput({ ...fieldsOf(before), status }, now, before).completed_at).toBe(completed_at);
  });

  it("empties travel as null", () => {
    const input = actionInput({ ...fieldsOf(open), category: " ", due: "" }, now);
    expect(input).toMatchObject({ category: null, due_at: null, contact_id: null, project_id: null });
  });
});
