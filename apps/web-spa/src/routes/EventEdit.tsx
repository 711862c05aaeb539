import { useState } from "react";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { EventForm, eventEditInput, eventFieldsOf, type EventFields } from "../components/planning/EventForm";
import { PendingPage } from "../components/planning/PageStates";
import { ProjectCard } from "../components/planning/ProjectWidgets";
import { useEvent, useEventParticipants, useEventWrites } from "../hooks/useEvents";
import { useProjectOptions } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";
import { errorText } from "../lib/errorText";
import { notify } from "../lib/dialogs";

export default function EventEdit() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/calendar";
  const q = useEvent(id);
  const participants = useEventParticipants(id);
  const writes = useEventWrites();
  const [initial, setInitial] = useState<EventFields | null>(null);
  const [projectId, setProjectId] = useState("");
  const { saving, error, run } = useSaving();
  const { projects } = useProjectOptions();
  if (q.data && participants.data && initial == null) {
    const f = eventFieldsOf(q.data, participants.data);
    setInitial(f);
    setProjectId(f.projectId);
  }

  if (q.isError) return <PendingPage title="编辑日程" failure={{ lead: "加载日程失败: ", error: q.error }} />;
  if (participants.isError) return <PendingPage title="编辑日程" failure={{ lead: "加载日程失败: ", error: participants.error }} />;
  if (!initial) return <PendingPage title="编辑日程" />;

  function save(f: EventFields) {
    return run(
      async () => {
        await writes.update({ id, ...eventEditInput(f, initial!, q.data), participant_contact_ids: f.participants });
        navigate(from);
      },
      (e) => {
        console.error("[event] update failed:", e);
        void notify("保存日程失败：" + errorText(e));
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
