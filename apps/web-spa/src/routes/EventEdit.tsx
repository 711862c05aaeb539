import { useState } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import { useQuery } from "@tanstack/react-query";
import { PageHeader } from "../components/PageHeader";
import { useAdapter, useUserId } from "../lib/adapter/context";
import { EventForm, eventEditInput, eventFieldsOf, type EventFields } from "../components/planning/EventForm";
import { ProjectCard } from "../components/planning/ActionForm";
import { key, refresh, useClient, useProjectOptions, type Rec, PendingPage } from "../components/planning/shared";
import { useSaving } from "../hooks/useSaving";
import { errorText } from "../lib/errorText";

export default function EventEdit() {
  const { id = "" } = useParams();
  const adapter = useAdapter();
  const userId = useUserId();
  const client = useClient();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/calendar";
  const q = useQuery({ queryKey: key("event", userId, id), queryFn: () => adapter.events.get(id) as Promise<Rec> });
  const [initial, setInitial] = useState<EventFields | null>(null);
  const [projectId, setProjectId] = useState("");
  const { saving, error, run } = useSaving();
  const { projects } = useProjectOptions();
  if (q.data && initial == null) {
    const f = eventFieldsOf(q.data);
    setInitial(f);
    setProjectId(f.projectId);
  }

  if (q.isError) return <PendingPage title="编辑日程" failure={{ lead: "加载日程失败: ", error: q.error }} />;
  if (!initial) return <PendingPage title="编辑日程" />;

  function save(f: EventFields) {
    return run(
      async () => {
        const saved = (await adapter.events.update({ id, ...eventEditInput(f, q.data), participant_contact_ids: f.participants })) as Rec;
        client.setQueryData(key("event", userId, id), saved);
        refresh(client, userId, "event");
        navigate(from);
      },
      (e) => {
        console.error("[event] update failed:", e);
        window.alert("保存日程失败：" + errorText(e));
      },
    );
  }

  const linked = projects.find((p) => p.id === projectId);
  return (
    <div className="page">
      <PageHeader title="编辑日程" />
      {linked ? <ProjectCard project={linked} from={from} /> : null}
      <EventForm
        initial={initial}
        isNew={false}
        saving={saving}
        error={error}
        onProject={setProjectId}
        onSave={(f) => void save(f)}
        onCancel={() => navigate(from)}
      />
    </div>
  );
}
