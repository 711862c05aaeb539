import { describe, expect, it } from "vitest";
import { withEmptiedOnly } from "./editPayload";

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
