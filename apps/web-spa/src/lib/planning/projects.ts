// A project's dates on the forms, and what the edit form sends.
import type { Project } from "../adapter";
import { withEmptiedOnly } from "../editPayload";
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

/** What the edit form saves: "保持不变" sends no stage, and an emptied date is null, which empties it. */
export function projectEditInput(form: { title: string; stage: string; dates: DateFields }, stored: Partial<Project> | undefined) {
  return withEmptiedOnly({ title: form.title.trim(), ...(form.stage ? { stage: form.stage } : {}), ...datesInput(form.dates) }, stored);
}

export function isCompleted(p: Partial<Project>): boolean {
  return toDate(p.completed_at) != null || str(p.completed_at) !== "";
}
