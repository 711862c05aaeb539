import { useNavigate, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { useUserId } from "../hooks/useLocalUser";
import { ActionForm, actionInput, type ActionFields } from "../components/planning/ActionForm";
import { LoadingUser } from "../components/planning/PageStates";
import { ProjectCard } from "../components/planning/ProjectWidgets";
import { useActionWrites } from "../hooks/useActions";
import { useLinkedProject, useProjectOptions } from "../hooks/useProjects";
import { useSaving } from "../hooks/useSaving";
import { str } from "../lib/text";

export default function ActionNew() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <NewAction userId={userId} />;
}

function NewAction({ userId }: { userId: string }) {
  const writes = useActionWrites();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/actions";
  const { saving, error, run } = useSaving();
  const { projects } = useProjectOptions();
  const linked = useLinkedProject(params.get("projectId") ?? "", projects);

  function save(f: ActionFields) {
    return run(async () => {
      const { completed_at, ...input } = actionInput(f, new Date());
      await writes.create({ user_id: userId, ...input }, completed_at);
      navigate(from);
    });
  }

  return (
    <div className="page">
      <PageHeader
        title={linked ? `为「${str(linked.title)}」新建待办` : "新建待办"}
        subtitle={linked ? "关联到当前项目，便于在项目页追溯" : "一件具体的小事，最容易做完"}
      />
      {linked ? <ProjectCard project={linked} from={params.get("from") || "/actions"} /> : null}
      <ActionForm
        initial={{
          title: "",
          status: "inbox",
          priority: 0,
          category: "",
          due: "",
          contactId: params.get("contactId") ?? "",
          projectId: params.get("projectId") ?? "",
        }}
        withPlaceholder
        saving={saving}
        error={error}
        onSave={(f) => void save(f)}
        onCancel={() => navigate(from)}
      />
    </div>
  );
}
