import { useEffect, useRef, useState } from "react";
import { QuickCreateContact } from "../people/ContactWidgets";
import { SearchablePicker } from "../SearchablePicker";
import { PickerEmptyState } from "../PickerEmptyState";
import type { Action } from "../../lib/adapter";
import { ACTION_PRESETS, PRIORITIES, STATUSES, priorityMeta, statusText } from "../../lib/planning/meta";
import { fromLocalInput, toLocalInput } from "../../lib/planning/time";
import { editPayload } from "../../lib/editPayload";
import { str } from "../../lib/text";
import { useContactChoices } from "../../hooks/usePeople";
import { useProjectOptions } from "../../hooks/useProjects";
import { CategoryPicker } from "./CategoryPicker";
import { Field } from "./Field";
import { SaveError } from "./PageStates";
import { DateTimeField } from "../DateTimeField";
import { Select } from "../Select";

export interface ActionFields {
  title: string;
  status: string;
  priority: number;
  category: string;
  due: string;
  contactId: string;
  projectId: string;
}

export function fieldsOf(a: Partial<Action>): ActionFields {
  return {
    title: str(a.title),
    status: str(a.status) || "inbox",
    priority: typeof a.priority === "number" ? a.priority : 0,
    category: str(a.category),
    due: toLocalInput(a.due_at),
    contactId: str(a.contact_id),
    projectId: str(a.project_id),
  };
}

/** What a save sends, besides the user (on create) or the id (on an edit). */
export type ActionInput = Pick<Action, "title" | "status" | "priority" | "category" | "due_at" | "contact_id" | "project_id"> & {
  completed_at?: string;
};

/**
 * The input a save sends. On an edit (`before` given, the form having opened with `opened`) only
 * the fields the person changed go, and an emptied category, due time, contact or project as null,
 * which empties it. Setting the status to done stamps the completion time, as the board's check box
 * does, so the action counts as done today and is archived later. An action that was already done
 * with a completion time keeps it; any other status sends no completion time and the stored one stays.
 */
export function actionInput(f: ActionFields, now: Date): ActionInput;
export function actionInput(f: ActionFields, now: Date, before: Partial<Action> | undefined, opened: ActionFields): Partial<ActionInput>;
export function actionInput(f: ActionFields, now: Date, before?: Partial<Action>, opened?: ActionFields): Partial<ActionInput> {
  const keep = before != null && before.status === "done" && str(before.completed_at) !== "";
  const fields = (v: ActionFields): ActionInput => ({
    title: v.title.trim(),
    status: v.status,
    priority: v.priority,
    category: v.category.trim() === "" ? null : v.category.trim(),
    due_at: fromLocalInput(v.due),
    contact_id: v.contactId || null,
    project_id: v.projectId || null,
  });
  const input = opened ? editPayload(fields(f), fields(opened), before) : fields(f);
  return { ...input, ...(f.status === "done" && !keep ? { completed_at: now.toISOString() } : {}) };
}

export function ActionForm(props: {
  initial: ActionFields;
  withPlaceholder: boolean;
  saving: boolean;
  error: unknown;
  onSave: (f: ActionFields) => void;
  onCancel: () => void;
}) {
  const [f, setF] = useState(props.initial);
  const set = <K extends keyof ActionFields>(k: K, v: ActionFields[K]) => setF((old) => ({ ...old, [k]: v }));
  const { options: projectOptions } = useProjectOptions();
  const contacts = useContactChoices();
  const contactOptions = contacts.contacts.map((c) => ({
    id: c.id,
    label: str(c.nickname) || str(c.name) || "?",
    sublabel: str(c.company) || str(c.title) || null,
    searchText: [c.nickname, c.name, c.company, c.title].map(str).join(" "),
  }));
  const titleRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => titleRef.current?.focus(), []);
  return (
    <form
      className="pl-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (!props.saving && f.title.trim() !== "") props.onSave(f);
      }}
    >
      {props.error != null ? <SaveError error={props.error} /> : null}
      <h2>基本信息</h2>
      <Field label="标题 *">
        <input
          ref={titleRef}
          required
          value={f.title}
          placeholder={props.withPlaceholder ? "例：给张三发邮件确认下周三晚饭" : undefined}
          onChange={(e) => set("title", e.target.value)}
        />
      </Field>
      <Field label="状态">
        <Select
          label="状态"
          value={f.status}
          onChange={(v) => set("status", v)}
          options={[
            ...STATUSES.map((s) => ({ value: s, label: statusText(s) })),
            ...((STATUSES as readonly string[]).includes(f.status) ? [] : [{ value: f.status, label: f.status }]),
          ]}
        />
      </Field>
      <Field label="优先级">
        <Select
          label="优先级"
          value={String(f.priority)}
          onChange={(v) => set("priority", Number(v))}
          options={PRIORITIES.map((n) => ({ value: String(n), label: priorityMeta(n).label }))}
        />
      </Field>
      <div className="pl-field">
        <span className="pl-field__label">分类</span>
        <div>
          <CategoryPicker value={f.category} presets={ACTION_PRESETS} onChange={(v) => set("category", v)} />
        </div>
      </div>
      <Field label="截止时间">
        <DateTimeField value={f.due} onChange={(v) => set("due", v)} />
      </Field>
      <div className="pl-field">
        <span className="pl-field__label">关联项目</span>
        <SearchablePicker
          value={f.projectId}
          onChange={(v) => set("projectId", v)}
          options={projectOptions}
          placeholder="搜索项目…"
          emptyText="没有匹配的项目"
          emptyState={<PickerEmptyState kind="project" />}
        />
      </div>
      <div className="pl-field">
        <span className="pl-field__label">关联联系人</span>
        <SearchablePicker
          value={f.contactId}
          onChange={(v) => set("contactId", v)}
          options={contactOptions}
          placeholder="搜索联系人…"
          emptyText="没有匹配的联系人"
          emptyState={<PickerEmptyState kind="contact" />}
          footer={(close, query) => (
            <QuickCreateContact
              initialNickname={query}
              onCreated={(c) => {
                contacts.add(c);
                set("contactId", c.id);
                close();
              }}
            />
          )}
        />
      </div>
      <div className="pl-buttons">
        <button type="button" className="pl-btn" onClick={props.onCancel}>
          取消
        </button>
        <button type="submit" className="pl-btn is-primary" disabled={props.saving || f.title.trim() === ""}>
          {props.saving ? "保存中…" : "保存"}
        </button>
      </div>
    </form>
  );
}
