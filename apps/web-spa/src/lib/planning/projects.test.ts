import { describe, expect, it } from "vitest";
import { datesOf, projectEditInput } from "./projects";

describe("project edit", () => {
  const stored = { id: "p", title: "大单", stage: "沟通", start_at: new Date(2024, 5, 1, 9).toISOString(), due_at: new Date(2024, 6, 1, 9).toISOString() };
  const form = { title: " 大单 ", stage: "沟通", dates: datesOf(stored) };

  it("untouched dates go back as stored, emptied ones as null, never-set ones not at all", () => {
    expect(projectEditInput(form, stored)).toEqual({ title: "大单", stage: "沟通", start_at: stored.start_at, due_at: stored.due_at });
    expect(projectEditInput({ ...form, dates: { start: "", due: form.dates.due } }, stored)).toEqual({
      title: "大单",
      stage: "沟通",
      start_at: null,
      due_at: stored.due_at,
    });
    const undated = { ...stored, start_at: null, due_at: null };
    expect(projectEditInput({ ...form, dates: datesOf(undated) }, undated)).toEqual({ title: "大单", stage: "沟通" });
  });

  it("保持不变 sends no stage at all", () => {
    expect("stage" in projectEditInput({ ...form, stage: "" }, stored)).toBe(false);
  });
});
