import { describe, expect, it } from "vitest";
import { datesOf, projectEditInput } from "./projects";

describe("project edit", () => {
  const stored = {
    id: "p",
    title: "大单",
    stage: "沟通",
    start_at: new Date(2024, 5, 1, 9, 0, 30).toISOString(),
    due_at: new Date(2024, 6, 1, 9).toISOString(),
  };
  const form = { title: " 大单 ", stage: "沟通", dates: datesOf(stored) };

  it("sends only what changed: untouched dates keep their seconds, emptied ones go as null, never-set ones not at all", () => {
    expect(projectEditInput(form, form, stored)).toEqual({});
    expect(projectEditInput({ ...form, title: "大单二期" }, form, stored)).toEqual({ title: "大单二期" });
    expect(projectEditInput({ ...form, dates: { start: "", due: form.dates.due } }, form, stored)).toEqual({ start_at: null });
    const undated = { ...stored, start_at: null, due_at: null };
    const bare = { ...form, dates: datesOf(undated) };
    expect(projectEditInput({ ...bare, dates: { start: "", due: "2024-07-02T10:00" } }, bare, undated)).toEqual({
      due_at: new Date(2024, 6, 2, 10).toISOString(),
    });
  });

  it("保持不变 sends no stage at all; another stage goes", () => {
    expect("stage" in projectEditInput({ ...form, stage: "" }, form, stored)).toBe(false);
    expect(projectEditInput({ ...form, stage: "报价" }, form, stored)).toEqual({ stage: "报价" });
  });
});
