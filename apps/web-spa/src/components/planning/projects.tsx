import { useQuery } from "@tanstack/react-query";
import { useAdapter, useUserId } from "../../lib/adapter/context";
import { stageBadgeStyle, stageDotStyle, templateColor, templateLabel } from "../../lib/planning/meta";
import { fromLocalInput, toDate, toLocalInput } from "../../lib/planning/time";
import { withEmptiedOnly } from "../../lib/editPayload";
import { Field, key, str, type Rec } from "./shared";

/** A template's stages; they never change while the program runs. */
export function useStages(template: string) {
  const adapter = useAdapter();
  return useQuery({
    queryKey: ["project-stages", template],
    queryFn: () => adapter.projects.stages(template),
    enabled: template !== "",
    staleTime: Infinity,
    gcTime: Infinity,
  });
}

export function useProject(id: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({ queryKey: key("project", userId, id), queryFn: () => adapter.projects.get(id) as Promise<Rec> });
}

export function TemplateBadge({ template }: { template: unknown }) {
  const c = templateColor(template);
  return (
    <span className="pl-chip" style={{ background: c + "14", color: c, borderColor: c + "30" }}>
      {templateLabel(template)}
    </span>
  );
}

export function StageDot({ template, stage }: { template: unknown; stage: unknown }) {
  return <span className="pl-dot" style={stageDotStyle(template, stage)} />;
}

export function StageBadge({ template, stage }: { template: unknown; stage: unknown }) {
  return (
    <span className="pl-chip" style={stageBadgeStyle(template, stage)}>
      {str(stage)}
    </span>
  );
}

export interface DateFields {
  start: string;
  due: string;
}

export function datesOf(p: Rec): DateFields {
  return { start: toLocalInput(p.start_at), due: toLocalInput(p.due_at) };
}

/** The dates as a save sends them: UTC with its zone, an empty field as null. */
export function datesInput(d: DateFields) {
  return { start_at: d.start === "" ? null : fromLocalInput(d.start), due_at: d.due === "" ? null : fromLocalInput(d.due) };
}

/** What the edit form saves: "保持不变" sends no stage, and an emptied date is null, which empties it. */
export function projectEditInput(form: { title: string; stage: string; dates: DateFields }, stored: Rec | undefined) {
  return withEmptiedOnly({ title: form.title.trim(), ...(form.stage ? { stage: form.stage } : {}), ...datesInput(form.dates) }, stored);
}

export function DateInputs({ value, onChange }: { value: DateFields; onChange: (d: DateFields) => void }) {
  const s = fromLocalInput(value.start);
  const d = fromLocalInput(value.due);
  return (
    <>
      <Field label="开始时间">
        <input type="datetime-local" value={value.start} onChange={(e) => onChange({ ...value, start: e.target.value })} />
      </Field>
      <Field label="截止时间">
        <input type="datetime-local" value={value.due} onChange={(e) => onChange({ ...value, due: e.target.value })} />
      </Field>
      {s && d && s > d ? <div className="pl-warning small">⚠ 开始时间晚于截止时间，请确认。</div> : null}
    </>
  );
}

export function isCompleted(p: Rec): boolean {
  return toDate(p.completed_at) != null || str(p.completed_at) !== "";
}
