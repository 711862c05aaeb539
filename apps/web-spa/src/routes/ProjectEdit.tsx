import { useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { Field } from "../components/planning/Field";
import { PendingPage, SaveError } from "../components/planning/PageStates";
import { DateInputs, StageDot } from "../components/planning/ProjectWidgets";
import { useProject, useProjectWrites, useStages } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";
import { datesOf, projectEditInput, type ProjectEditFields } from "../lib/planning/projects";
import { str } from "../lib/text";
import { Select } from "../components/Select";

export default function ProjectEdit() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const q = useProject(id);
  const writes = useProjectWrites();
  const stages = useStages(str(q.data?.template)).data ?? [];
  const [form, setForm] = useState<ProjectEditFields | null>(null);
  // The fields as the form opened with them: a save sends only what differs.
  const [opened, setOpened] = useState<ProjectEditFields | null>(null);
  const { saving, error, run } = useSaving();
  if (q.data && form == null) {
    const f = { title: str(q.data.title), stage: str(q.data.stage), dates: datesOf(q.data) };
    setForm(f);
    setOpened(f);
  }

  if (q.isError) return <PendingPage title="编辑项目" failure={{ lead: "加载项目失败: ", error: q.error }} />;
  if (!form) return <PendingPage title="编辑项目" />;

  function save() {
    if (!form) return Promise.resolve();
    return run(async () => {
      await writes.update({ id, ...projectEditInput(form, opened ?? form, q.data) });
      navigate(`/projects/${id}`);
    });
  }

  const template = q.data?.template;
  return (
    <div className="page">
      <PageHeader title="编辑项目" />
      <form
        className="pl-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!saving && form.title.trim() !== "") void save();
        }}
      >
        {error != null ? <SaveError error={error} /> : null}
        <h2>基本信息</h2>
        <Field label="项目标题 *">
          <input required value={form.title} onChange={(e) => setForm({ ...form, title: e.target.value })} />
        </Field>
        <DateInputs value={form.dates} onChange={(dates) => setForm({ ...form, dates })} />
        <Field label="当前阶段">
          <Select
            label="当前阶段"
            value={form.stage}
            onChange={(stage) => setForm({ ...form, stage })}
            options={[
              { value: "", label: "保持不变" },
              ...stages.map((s) => ({ value: s, label: s })),
              ...(form.stage && !stages.includes(form.stage) ? [{ value: form.stage, label: form.stage }] : []),
            ]}
          />
        </Field>
        {form.stage ? (
          <div className="small">
            当前选择：
            <StageDot template={template} stage={form.stage} /> {form.stage}
          </div>
        ) : null}
        <div className="pl-buttons">
          <button type="button" className="pl-btn" onClick={() => navigate(`/projects/${id}`)}>
            取消
          </button>
          <button type="submit" className="pl-btn is-primary" disabled={saving || form.title.trim() === ""}>
            {saving ? "保存中…" : "保存"}
          </button>
        </div>
      </form>
    </div>
  );
}
