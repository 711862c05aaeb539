import { useState } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import { useQuery } from "@tanstack/react-query";
import { PageHeader } from "../components/PageHeader";
import { useAdapter, useUserId } from "../lib/adapter/context";
import { ActionForm, ProjectCard, actionInput, fieldsOf, type ActionFields } from "../components/planning/ActionForm";
import { key, refresh, useClient, useProjectOptions, type Rec, PendingPage } from "../components/planning/shared";
import { useSaving } from "../hooks/useSaving";

export default function ActionEdit() {
  const { id = "" } = useParams();
  const adapter = useAdapter();
  const userId = useUserId();
  const client = useClient();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/actions";
  const q = useQuery({ queryKey: key("action", userId, id), queryFn: () => adapter.actions.get(id) as Promise<Rec> });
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
      await adapter.actions.update({ id, ...actionInput(f, new Date(), q.data) });
      refresh(client, userId, "action");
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
