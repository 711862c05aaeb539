import { useMemo } from "react";
import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { useMarkStale } from "./useMarkStale";
import type { Contact, CreateProjectInput, Json, LumaretAdapter, Project, ProjectContactWithContact } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import type { PickerOption } from "../lib/picker";
import { str } from "../lib/text";
import { useRecord, useRecordList, useRecordWrites } from "./useRecords";

export const useProjects = (params: Json) => useRecordList("project", params);

export const useProject = (id: string) => useRecord("project", id);

/** A template's stages; they never change while the program runs. */
export const projectStagesQuery = (adapter: LumaretAdapter, template: string) =>
  queryOptions({
    queryKey: queryKeys.projectStages(template),
    queryFn: () => adapter.projects.stages(template),
    enabled: template !== "",
    staleTime: Infinity,
    gcTime: Infinity,
  });

export function useStages(template: string) {
  return useQuery(projectStagesQuery(useAdapter(), template));
}

/** The user's unarchived projects as picker options (title, stage). */
export function useProjectOptions(limit = 500) {
  const q = useProjects({ archived: "false", limit });
  const projects = useMemo(() => (q.data ?? []).filter((p) => !p.archived_at), [q.data]);
  const options: PickerOption[] = useMemo(
    () => projects.map((p) => ({ id: p.id, label: str(p.title), sublabel: str(p.stage) || null })),
    [projects],
  );
  return { projects, options };
}

/** The linked project of a form: asked for on its own, else found among the loaded ones. */
export function useLinkedProject(id: string, loaded: Project[]): Project | null {
  const q = useProject(id);
  if (id === "") return null;
  return q.data ?? loaded.find((p) => p.id === id) ?? null;
}

/** A project's member: its contact, with the role it holds in the project. */
export type ProjectMember = Contact & { contact_id: string; role: string | null; added_at: string };

/** Member entries carry their contact nested; the screen reads them as contacts with a role. */
function flattenMembers(list: ProjectContactWithContact[]): ProjectMember[] {
  return list.map((m) => {
    const c = (m.contact && typeof m.contact === "object" ? m.contact : {}) as Contact;
    return { ...c, id: str(c.id), contact_id: str(c.id), role: m.role ?? null, added_at: m.added_at };
  });
}

export const projectMembersQuery = (adapter: LumaretAdapter, userId: string | null, projectId: string) =>
  queryOptions({
    queryKey: queryKeys.of("project-contacts", userId, projectId),
    queryFn: () => adapter.projectContacts.list(projectId).then(flattenMembers),
  });

export function useProjectMembers(projectId: string) {
  return useQuery(projectMembersQuery(useAdapter(), useUserId(), projectId));
}

/** The contacts a search for a new project member finds; nothing is asked for an empty text. */
export const memberCandidatesQuery = (adapter: LumaretAdapter, userId: string | null, text: string) =>
  queryOptions({
    queryKey: queryKeys.of("search", userId, "project-members", text),
    queryFn: () => adapter.search.query(text, 20),
    enabled: text !== "",
  });

export function useMemberCandidates(text: string) {
  return useQuery(memberCandidatesQuery(useAdapter(), useUserId(), text));
}

/**
 * Adding (or giving a new role to) and removing a project's members. The members load again
 * whether the write succeeded or not, without waiting; a failure is still thrown to the screen.
 */
export function useProjectMemberWrites(projectId: string) {
  const adapter = useAdapter();
  const stale = useMarkStale();
  return useMemo(() => {
    const thenReload = <T>(write: Promise<T>) => write.finally(() => void stale("project-member"));
    return {
      add: (contactId: string, role: string | null) => thenReload(adapter.projectContacts.add(projectId, contactId, role)),
      remove: (contactId: string) => thenReload(adapter.projectContacts.remove(projectId, contactId)),
    };
  }, [adapter, stale, projectId]);
}

export function useProjectWrites() {
  const writes = useRecordWrites("project");
  return useMemo(
    () => ({
      ...writes,
      /** A new project starts in its template's first stage; another chosen start stage is set right after. */
      async create(input: CreateProjectInput): Promise<Project> {
        let p = await writes.ops.create(input);
        if (input.stage && p.stage !== input.stage) p = await writes.ops.update({ id: p.id, stage: input.stage });
        return writes.saved(p);
      },
    }),
    [writes],
  );
}
