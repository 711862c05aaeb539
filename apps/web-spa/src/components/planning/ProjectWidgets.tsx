import { Link } from "react-router-dom";
import type { Project } from "../../lib/adapter";
import { stageDotStyle, templateColor, templateLabel } from "../../lib/planning/meta";
import { fromLocalInput } from "../../lib/planning/time";
import type { DateFields } from "../../lib/planning/projects";
import { str } from "../../lib/text";
import { Field } from "./Field";
import "./planning.css";
import { DateTimeField } from "../DateTimeField";

/** A project's title as a pill; given a title text or a project, and nothing for a blank title. */
export function ProjectBadge({ project, compact = false }: { project?: unknown; compact?: boolean }) {
  const title =
    typeof project === "string" ? project : project && typeof project === "object" ? str((project as { title?: unknown }).title) : "";
  if (title.trim() === "") return null;
  return (
    <span className={compact ? "pl-pbadge is-compact" : "pl-pbadge"} title={title.trim()}>
      📁 {title.trim()}
    </span>
  );
}

/** The linked-project card of the action and event forms. */
export function ProjectCard({ project, from }: { project: Project; from: string }) {
  return (
    <div className="pl-card" style={{ marginBottom: 12 }}>
      <span className="pl-chip">📁 项目</span>{" "}
      <Link to={`/projects/${project.id}?from=${encodeURIComponent(from)}`}>{str(project.title)}</Link>
      {str(project.stage) ? <span className="pl-muted"> · {str(project.stage)}</span> : null}
    </div>
  );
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

/** A project's start and due fields, with a warning when the start comes after the due time. */
export function DateInputs({ value, onChange }: { value: DateFields; onChange: (d: DateFields) => void }) {
  const s = fromLocalInput(value.start);
  const d = fromLocalInput(value.due);
  return (
    <>
      <Field label="开始时间">
        <DateTimeField value={value.start} onChange={(start) => onChange({ ...value, start })} />
      </Field>
      <Field label="截止时间">
        <DateTimeField value={value.due} onChange={(due) => onChange({ ...value, due })} />
      </Field>
      {s && d && s > d ? <div className="pl-warning small">⚠ 开始时间晚于截止时间，请确认。</div> : null}
    </>
  );
}
