import { useEffect, useRef, useState } from "react";
import { SearchablePicker } from "../SearchablePicker";
import { PickerEmptyState } from "../PickerEmptyState";
import { EVENT_PRESETS, REMINDER_CHOICES } from "../../lib/planning/meta";
import { fromLocalInput, plusOneHour, toLocalInput } from "../../lib/planning/time";
import { ContactMultiPicker } from "./ContactMultiPicker";
import { editPayload } from "../../lib/editPayload";
import type { Event } from "../../lib/adapter";
import { str } from "../../lib/text";
import { useProjectOptions } from "../../hooks/useProjects";
import { CategoryPicker } from "./CategoryPicker";
import { Field } from "./Field";
import { SaveError } from "./PageStates";
import { DateTimeField } from "../DateTimeField";
import { Select } from "../Select";

export interface EventFields {
  title: string;
  type: string;
  start: string;
  end: string;
  location: string;
  participants: string[];
  projectId: string;
  lead: number | null;
}

/**
 * The form's fields for a stored event, its end inferred when it has none. The participants are the
 * event's participant contacts when it has any, else its one contact.
 */
export function eventFieldsOf(e: Partial<Event>, participants: string[] = []): EventFields {
  return withInferredEnd(storedFieldsOf(e, participants));
}

function storedFieldsOf(e: Partial<Event>, participants: string[]): EventFields {
  return {
    title: str(e.title),
    type: str(e.type),
    start: toLocalInput(e.start_at),
    end: toLocalInput(e.end_at),
    location: str(e.location),
    participants: participants.length ? participants : str(e.contact_id) ? [str(e.contact_id)] : [],
    projectId: str(e.project_id),
    lead: typeof e.reminder_lead_minutes === "number" ? e.reminder_lead_minutes : null,
  };
}

/** An end that is empty, unreadable or not after a valid start becomes start plus one hour. */
export function withInferredEnd(f: EventFields): EventFields {
  const s = fromLocalInput(f.start);
  if (!s) return f;
  const e = fromLocalInput(f.end);
  if (e && e > s) return f;
  return { ...f, end: plusOneHour(f.start) };
}

/**
 * The fields once the start changed. An end the person has not set follows the start at plus one
 * hour; one they set stays, unless it no longer comes after the start.
 */
export function withStart(f: EventFields, start: string, endSet: boolean): EventFields {
  if (endSet) return withInferredEnd({ ...f, start });
  return { ...f, start, end: plusOneHour(start) || f.end };
}

/** Whether an end was set by the person rather than made from the start (empty, or start plus one hour). */
export function endIsOwn(f: EventFields): boolean {
  return f.end !== "" && f.end !== plusOneHour(f.start);
}

/** The fields a save sends; what is left empty goes as null. */
export function eventInput(f: EventFields) {
  return {
    title: f.title.trim(),
    type: f.type,
    // The form cannot be saved without a start.
    start_at: fromLocalInput(f.start) ?? "",
    end_at: f.end === "" ? null : fromLocalInput(f.end),
    location: f.location.trim() === "" ? null : f.location.trim(),
    contact_id: f.participants[0] ?? null,
    project_id: f.projectId || null,
    reminder_lead_minutes: f.lead,
  };
}

/**
 * The fields an edit sends: those changed since the form opened with `opened`. An emptied end,
 * location or project, "不提醒" and an empty participant list go as null, which empties them: the
 * time reminder and the participants go with them. An end the form filled in for an event stored
 * without one (start plus one hour) differs from what is stored, so it goes too: the event then
 * keeps the end the form showed.
 */
export function eventEditInput(f: EventFields, opened: EventFields, stored: Partial<Event> | undefined) {
  const untouched = stored ? { ...opened, end: toLocalInput(stored.end_at) } : opened;
  return editPayload(eventInput(f), eventInput(untouched), stored);
}

export function EventForm(props: {
  initial: EventFields;
  isNew: boolean;
  saving: boolean;
  error: unknown;
  onProject?: (id: string) => void;
  onSave: (f: EventFields) => void;
  onCancel: () => void;
}) {
  const [f, setF] = useState(props.initial);
  // Until the person sets the end, it follows the start.
  const endSet = useRef(endIsOwn(props.initial));
  const set = <K extends keyof EventFields>(k: K, v: EventFields[K]) => setF((old) => ({ ...old, [k]: v }));
  const { options } = useProjectOptions();
  const titleRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => titleRef.current?.focus(), []);
  return (
    <form
      className="pl-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (!props.saving && f.title.trim() !== "" && f.start !== "") props.onSave(f);
      }}
    >
      {props.error != null ? <SaveError error={props.error} /> : null}
      <h2>基本信息</h2>
      <Field label="标题 *">
        <input
          ref={titleRef}
          required
          value={f.title}
          placeholder={props.isNew ? "例：跟张三晚饭" : undefined}
          onChange={(e) => set("title", e.target.value)}
        />
      </Field>
      <Field label="开始时间 *">
        <DateTimeField
          required
          value={f.start}
          onChange={(start) => {
            setF((old) => withStart(old, start, endSet.current));
          }}
        />
      </Field>
      <Field label={props.isNew ? "结束时间（默认 +1 小时）" : "结束时间"}>
        <DateTimeField
          required={props.isNew}
          value={f.end}
          onChange={(end) => {
            endSet.current = true;
            set("end", end);
          }}
        />
      </Field>
      <div className="pl-field">
        <span className="pl-field__label">类型</span>
        <div>
          <CategoryPicker value={f.type} presets={EVENT_PRESETS} onChange={(v) => set("type", v)} />
        </div>
      </div>
      <Field label="提醒">
        <Select
          label="提醒"
          value={f.lead == null ? "" : String(f.lead)}
          onChange={(v) => set("lead", v === "" ? null : Number(v))}
          options={[
            ...REMINDER_CHOICES.map((c) => ({ value: c.value == null ? "" : String(c.value), label: c.label })),
            ...(f.lead != null && !REMINDER_CHOICES.some((c) => c.value === f.lead)
              ? [{ value: String(f.lead), label: `提前 ${f.lead} 分钟` }]
              : []),
          ]}
        />
      </Field>
      <Field label="地点">
        <input value={f.location} placeholder="可选" onChange={(e) => set("location", e.target.value)} />
      </Field>
      <div className="pl-field">
        <span className="pl-field__label">关联项目</span>
        <SearchablePicker
          value={f.projectId}
          onChange={(v) => {
            set("projectId", v);
            props.onProject?.(v);
          }}
          options={options}
          placeholder="搜索项目…"
          emptyText="没有匹配的项目"
          emptyState={<PickerEmptyState kind="project" />}
        />
      </div>
      <div className="pl-field">
        <span className="pl-field__label">参与者（可多选）</span>
        <ContactMultiPicker selectedIds={f.participants} onChange={(ids) => set("participants", ids)} />
      </div>
      <div className="pl-buttons">
        <button type="button" className="pl-btn" onClick={props.onCancel}>
          取消
        </button>
        <button type="submit" className="pl-btn is-primary" disabled={props.saving || f.title.trim() === "" || f.start === ""}>
          {props.saving ? "保存中…" : "保存"}
        </button>
      </div>
    </form>
  );
}
