import { useMemo } from "react";
import { queryOptions, useQuery, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type {
  Action,
  CreateActionInput,
  CreateEventInput,
  CreateProjectInput,
  Event,
  Json,
  LumaretAdapter,
  Project,
  RecordOps,
  UpdateActionInput,
  UpdateEventInput,
  UpdateProjectInput,
} from "../lib/adapter";
import { markStale, queryKeys, type Group, type WriteKind } from "../lib/queryKeys";
import { patchInList, removeFromList } from "../lib/optimistic";

// The planning records in the query cache, one way for every kind: a record is cached under its
// kind's group, its lists under the plural group (or a project's own list group), and every write
// caches what it answers and marks stale what it can change. The per-kind hooks are named views of
// these.

interface Kinds {
  action: { record: Action; create: CreateActionInput; update: UpdateActionInput };
  event: { record: Event; create: CreateEventInput; update: UpdateEventInput };
  project: { record: Project; create: CreateProjectInput; update: UpdateProjectInput };
}
type Kind = keyof Kinds;
type RecordOf<K extends Kind> = Kinds[K]["record"];
type Ops<K extends Kind> = RecordOps<RecordOf<K>, Kinds[K]["create"], Kinds[K]["update"]> & {
  list(p?: Json): Promise<RecordOf<K>[]>;
};

const KINDS: { [K in Kind]: { one: Group; many: Group; write: WriteKind; ops: (a: LumaretAdapter) => Ops<K> } } = {
  action: { one: "action", many: "actions", write: "action", ops: (a) => a.actions },
  event: { one: "event", many: "events", write: "event", ops: (a) => a.events },
  project: { one: "project", many: "projects", write: "project", ops: (a) => a.projects },
};

export const recordQuery = <K extends Kind>(adapter: LumaretAdapter, userId: string | null, kind: K, id: string) =>
  queryOptions({
    queryKey: queryKeys.of(KINDS[kind].one, userId, id),
    queryFn: (): Promise<RecordOf<K>> => KINDS[kind].ops(adapter).get(id),
    enabled: id !== "" && userId != null,
  });

export function useRecord<K extends Kind>(kind: K, id: string) {
  return useQuery(recordQuery(useAdapter(), useUserId(), kind, id));
}

export interface ListOptions {
  /** Names the list in the cache after its group; the parameters unless given. */
  key?: unknown[];
  /** The cache group, when not the kind's own lists (a project's actions or events). */
  group?: Group;
  retry?: boolean;
}

/** A list of the user's records of one kind. */
export const recordListQuery = <K extends Kind>(
  adapter: LumaretAdapter,
  userId: string | null,
  kind: K,
  params: Json,
  options: ListOptions = {},
) =>
  queryOptions({
    queryKey: queryKeys.of(options.group ?? KINDS[kind].many, userId, ...(options.key ?? [params])),
    queryFn: (): Promise<RecordOf<K>[]> => KINDS[kind].ops(adapter).list(params),
    enabled: userId != null,
    ...(options.retry === undefined ? {} : { retry: options.retry }),
  });

export function useRecordList<K extends Kind>(kind: K, params: Json, options: ListOptions = {}) {
  return useQuery(recordListQuery(useAdapter(), useUserId(), kind, params, options));
}

const PROJECT_GROUP: Record<"action" | "event", Group> = { action: "project-actions", event: "project-events" };

/** The unarchived actions or events of one project, cached under the project's own list group. */
export const projectRecordsQuery = <K extends "action" | "event">(
  adapter: LumaretAdapter,
  userId: string | null,
  kind: K,
  projectId: string,
) =>
  recordListQuery(
    adapter,
    userId,
    kind,
    { project_id: projectId, archived: "false", limit: 100 },
    { group: PROJECT_GROUP[kind], key: [projectId] },
  );

export function useProjectRecords<K extends "action" | "event">(kind: K, projectId: string) {
  return useQuery(projectRecordsQuery(useAdapter(), useUserId(), kind, projectId));
}

/**
 * A kind's writes. Each caches the record it answers and marks stale every list the write can
 * change; the list variants show the change in a cached list at once and put it back on failure.
 */
export function useRecordWrites<K extends Kind>(kind: K) {
  const adapter = useAdapter();
  const client = useQueryClient();
  const userId = useUserId();
  return useMemo(() => {
    const { one, write } = KINDS[kind];
    const ops = KINDS[kind].ops(adapter);
    const stale = () => void markStale(client, userId, write);
    const saved = (r: RecordOf<K>) => {
      client.setQueryData(queryKeys.of(one, userId, r.id), r);
      stale();
      return r;
    };
    return {
      ops,
      saved,
      async create(input: Kinds[K]["create"]): Promise<RecordOf<K>> {
        return saved(await ops.create(input));
      },
      async update(input: Kinds[K]["update"]): Promise<RecordOf<K>> {
        return saved(await ops.update(input));
      },
      async remove(id: string): Promise<void> {
        await ops.delete(id);
        stale();
      },
      async updateInList(list: QueryKey, patch: Kinds[K]["update"] & { id: string }): Promise<RecordOf<K>> {
        return saved(await patchInList<RecordOf<K>>(client, list, patch as Partial<RecordOf<K>> & { id: string }, () => ops.update(patch)));
      },
      /** Either way the lists load again afterwards. */
      async removeFromList(list: QueryKey, id: string): Promise<void> {
        try {
          await removeFromList<RecordOf<K>>(client, list, id, () => ops.delete(id));
        } finally {
          stale();
        }
      },
    };
  }, [kind, adapter, client, userId]);
}
