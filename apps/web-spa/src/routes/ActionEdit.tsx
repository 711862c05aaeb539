import { useState } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ActionForm, actionInput, fieldsOf, type ActionFields } from "../components/planning/ActionForm";
import { PendingPage } from "../components/planning/PageStates";
import { ProjectCard } from "../components/planning/ProjectWidgets";
import { useAction, useActionWrites } from "../hooks/useActions";
import { useProjectOptions } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";

export default function ActionEdit() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/actions";
  const q = useAction(id);
  const writes = useActionWrites();
  const [initial, setInitial] = useState<ActionFields | null>(null);
  const { saving, error, run } = useSaving();
  const [projectId, setProjectId] = useState("");
  const { projects } = useProjectOptions();
  // The form takes the action's values once; later refreshes do not overwrite what was typed.
  if (q.data && initial == null) {
    const f = fieldsOf(q.data);
    setInitial(f);
    setProjectId(f.projectId);
  }

  if (q.isError) return <PendingPage title="编辑待办" failure={{ lead: "加载待办失败: ", error: q.error }} />;
  if (!initial) return <PendingPage title="编辑待办" />;

  function save(f: ActionFields) {
    return run(async () => {
      await writes.update({ id, ...actionInput(f, new Date(), q.data, initial!) });
      navigate(from);
    });
  }

  const linked = projects.find((p) => p.id === projectId);
  return (
    <div className="page">
      <PageHeader title="编辑待办" />
      {linked ? <ProjectCard project={linked} from={from} /> : null}
      <ActionForm
        initial={initial}
        withPlaceholder={false}
        saving={saving}
        error={error}
        onSave={(f) => {
          setProjectId(f.projectId);
          void save(f);
        }}
        onCancel={() => navigate(from)}
      />
    </div>
  );
}
