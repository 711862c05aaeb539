import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { Field } from "../components/planning/Field";
import { LoadingUser, SaveError } from "../components/planning/PageStates";
import { DateInputs, StageDot } from "../components/planning/ProjectWidgets";
import { useProjectWrites, useStages } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";
import { useUserId } from "../hooks/useLocalUser";
import { TEMPLATES, templateLabel } from "../lib/planning/meta";
import { datesInput, type DateFields } from "../lib/planning/projects";
import { Select } from "../components/Select";

// One empty list for every render while the stages load: the effect that picks a stage runs only
// when they arrive or change.
const NO_STAGES: string[] = [];

export default function ProjectNew() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <NewProject userId={userId} />;
}

function NewProject({ userId }: { userId: string }) {
  const writes = useProjectWrites();
  const navigate = useNavigate();
  const [title, setTitle] = useState("");
  const [dates, setDates] = useState<DateFields>({ start: "", due: "" });
  const [template, setTemplate] = useState("general");
  const [stage, setStage] = useState("");
  const { saving, error, run } = useSaving();
  const stages = useStages(template).data ?? NO_STAGES;
  const titleRef = useRef<HTMLInputElement | null>(null);
  useEffect(() => titleRef.current?.focus(), []);
  // The chosen stage stays when the new template has it too; otherwise the first stage.
  useEffect(() => {
    if (stages.length > 0 && !stages.includes(stage)) setStage(stages[0]);
  }, [stages, stage]);

  function save() {
    return run(async () => {
      const p = await writes.create({
        user_id: userId,
        title: title.trim(),
        template,
        stage: stage || null,
        ...datesInput(dates),
      });
      navigate(`/projects/${p.id}`);
    });
  }

  return (
    <div className="page">
      <PageHeader title="新建项目" subtitle="选择一个模板开始管理项目" />
      <form
        className="pl-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!saving && title.trim() !== "") void save();
        }}
      >
        {error != null ? <SaveError error={error} /> : null}
        <h2>基本信息</h2>
        <Field label="项目标题 *">
          <input ref={titleRef} required placeholder="给项目起个名字" value={title} onChange={(e) => setTitle(e.target.value)} />
        </Field>
        <DateInputs value={dates} onChange={setDates} />
        <Field label="模板">
          <Select
            label="模板"
            value={template}
            onChange={setTemplate}
            options={TEMPLATES.map((t) => ({ value: t, label: templateLabel(t) }))}
          />
        </Field>
        {stages.length > 0 ? (
          <div className="small">
            阶段流程：
            {stages.map((s, i) => (
              <span key={s}>
                {i > 0 ? " → " : ""}
                <span className="pl-chip">{s}</span>
              </span>
            ))}
          </div>
        ) : null}
        <Field label="起始阶段">
          <Select
            label="起始阶段"
            value={stage}
            disabled={stages.length === 0}
            onChange={setStage}
            options={stages.length === 0 ? [{ value: "", label: "（加载中…）" }] : stages.map((s) => ({ value: s, label: s }))}
          />
        </Field>
        {stage ? (
          <div className="small">
            当前选择：
            <StageDot template={template} stage={stage} /> {stage}
          </div>
        ) : null}
        <div className="pl-buttons">
          <button type="button" className="pl-btn" onClick={() => navigate("/projects")}>
            取消
          </button>
          <button type="submit" className="pl-btn is-primary" disabled={saving || title.trim() === ""}>
            {saving ? "保存中…" : "保存"}
          </button>
        </div>
      </form>
    </div>
  );
}
