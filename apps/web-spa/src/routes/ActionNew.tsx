import { useNavigate, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { useAdapter, useUserId } from "../lib/adapter/context";
import { ActionForm, ProjectCard, actionInput, useLinkedProject, type ActionFields } from "../components/planning/ActionForm";
import { LoadingUser, key, refresh, str, useClient, useProjectOptions, type Rec } from "../components/planning/shared";
import { useSaving } from "../hooks/useSaving";

export default function ActionNew() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <NewAction userId={userId} />;
}

function NewAction({ userId }: { userId: string }) {
  const adapter = useAdapter();
  const client = useClient();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from") || "/actions";
  const { saving, error, run } = useSaving();
  const { projects } = useProjectOptions();
  const linked = useLinkedProject(params.get("projectId") ?? "", projects);

  function save(f: ActionFields) {
    return run(async () => {
      const { completed_at, ...input } = actionInput(f, new Date());
      let created = (await adapter.actions.create({ user_id: userId, ...input })) as Rec;
      // Creation takes no completion time; an action created as done gets it right after, or it
      // would never count as done today nor be archived.
      if (completed_at) created = (await adapter.actions.update({ id: created.id, completed_at })) as Rec;
      client.setQueryData<Rec[]>(key("actions", userId, { archived: "false", limit: 500 }), (old) =>
        old && !old.some((a) => a.id === created.id) ? [created, ...old] : old,
      );
      refresh(client, userId, "action");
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
