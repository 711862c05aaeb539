import { describe, expect, it } from "vitest";
import { editPayload, withEmptiedOnly } from "./editPayload";

describe("edit payloads", () => {
  const stored = { location: "会议室", end_at: null, project_id: "", reminder_lead_minutes: 0, contact_id: "c1" };

  it("keeps null only for what held something", () => {
    expect(
      withEmptiedOnly({ location: null, end_at: null, project_id: null, reminder_lead_minutes: null, contact_id: "c2" }, stored),
    ).toEqual({ location: null, reminder_lead_minutes: null, contact_id: "c2" });
  });

  it("values and empty lists always go; without the stored record every null goes", () => {
    expect(withEmptiedOnly({ tag_ids: [], title: "t" }, {})).toEqual({ tag_ids: [], title: "t" });
    expect(withEmptiedOnly({ location: null }, undefined)).toEqual({ location: null });
  });
});

describe("edit payloads of changed fields", () => {
  const stored = { title: "周会", start_at: "2024-06-12T01:00:30.000Z", location: null };
  type Input = Record<string, string | string[] | null>;
  const untouched: Input = { title: "周会", start_at: "2024-06-12T01:00:00.000Z", location: null };

  it("leaves out what the form would send untouched, a time cut to minutes included", () => {
    expect(editPayload({ ...untouched, title: "月会" }, untouched, stored)).toEqual({ title: "月会" });
    expect(editPayload({ ...untouched, tag_ids: ["b", "a"] }, { ...untouched, tag_ids: ["a", "b"] }, stored)).toEqual({
      tag_ids: ["b", "a"],
    });
  });

  it("a key the untouched form would not send goes; a null only for what held something", () => {
    expect(editPayload({ ...untouched, stage: "报价" }, untouched, stored)).toEqual({ stage: "报价" });
    expect(editPayload({ ...untouched, location: "会议室" }, untouched, stored)).toEqual({ location: "会议室" });
    expect(editPayload({ ...untouched, title: null }, untouched, stored)).toEqual({ title: null });
  });
});
