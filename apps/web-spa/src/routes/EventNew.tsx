import { useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { useUserId } from "../hooks/useLocalUser";
import { EventForm, eventInput, type EventFields } from "../components/planning/EventForm";
import { LoadingUser } from "../components/planning/PageStates";
import { ProjectCard } from "../components/planning/ProjectWidgets";
import { useEventWrites } from "../hooks/useEvents";
import { useLinkedProject, useProjectOptions } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";
import { str } from "../lib/text";

export default function EventNew() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <NewEvent userId={userId} />;
}

function NewEvent({ userId }: { userId: string }) {
  const writes = useEventWrites();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/calendar";
  const [projectId, setProjectId] = useState(params.get("projectId") ?? "");
  const { projects } = useProjectOptions();
  const linked = useLinkedProject(projectId, projects);
  const { saving, error, run } = useSaving();

  function save(f: EventFields) {
    return run(async () => {
      await writes.create({
        user_id: userId,
        ...eventInput(f),
        participant_contact_ids: f.participants.length ? f.participants : null,
      });
      navigate(from);
    });
  }

  return (
    <div className="page">
      <PageHeader
        title={linked ? `为「${str(linked.title)}」新建日程` : "新建日程"}
        subtitle={linked ? "关联到当前项目，便于在项目页追溯" : "会面、纪念日、deadline"}
      />
      {linked ? <ProjectCard project={linked} from={params.get("from") || "/events"} /> : null}
      <EventForm
        initial={{
          title: "",
          type: "会议",
          start: "",
          end: "",
          location: "",
          participants: params.get("contactId") ? [params.get("contactId")!] : [],
          projectId: params.get("projectId") ?? "",
          lead: null,
        }}
        isNew
        saving={saving}
        error={error}
        onProject={setProjectId}
        onSave={(f) => void save(f)}
        onCancel={() => navigate(from)}
      />
    </div>
  );
}
