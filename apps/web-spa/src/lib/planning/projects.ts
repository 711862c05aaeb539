// A project's dates on the forms, and what the edit form sends.
import type { Project } from "../adapter";
import { editPayload } from "../editPayload";
import { str } from "../text";
import { fromLocalInput, toDate, toLocalInput } from "./time";

export interface DateFields {
  start: string;
  due: string;
}

export function datesOf(p: Partial<Project>): DateFields {
  return { start: toLocalInput(p.start_at), due: toLocalInput(p.due_at) };
}

/** The dates as a save sends them: UTC with its zone, an empty field as null. */
export function datesInput(d: DateFields) {
  return { start_at: d.start === "" ? null : fromLocalInput(d.start), due_at: d.due === "" ? null : fromLocalInput(d.due) };
}

export interface ProjectEditFields {
  title: string;
  stage: string;
  dates: DateFields;
}

/**
 * What the edit form saves, of the fields changed since it opened with `opened`: "保持不变" sends no
 * stage, and an emptied date is null, which empties it.
 */
export function projectEditInput(form: ProjectEditFields, opened: ProjectEditFields, stored: Partial<Project> | undefined) {
  const input = (f: ProjectEditFields) => ({ title: f.title.trim(), ...(f.stage ? { stage: f.stage } : {}), ...datesInput(f.dates) });
  return editPayload(input(form), input(opened), stored);
}

export function isCompleted(p: Partial<Project>): boolean {
  return toDate(p.completed_at) != null || str(p.completed_at) !== "";
}
