import { useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type { Json } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { useRecord, useRecordList, useRecordWrites, type ListOptions } from "./useRecords";

export const useEvent = (id: string) => useRecord("event", id);

export const useEvents = (params: Json, options?: ListOptions) => useRecordList("event", params, options);

/** The unarchived events of one project. */
export const useProjectEvents = (projectId: string) =>
  useRecordList("event", { project_id: projectId, archived: "false", limit: 100 }, { group: "project-events", key: [projectId] });

export const useEventWrites = () => useRecordWrites("event");

/** The next `limit` events from now. */
export function useUpcomingEvents(limit: number) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({
    queryKey: queryKeys.of("events", userId, "upcoming", limit),
    queryFn: () => adapter.events.upcoming(null, limit),
    enabled: userId != null,
  });
}
