import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type { Json, LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { useProjectRecords, useRecord, useRecordList, useRecordWrites, type ListOptions } from "./useRecords";

/** The next `limit` events from now. */
export const upcomingEventsQuery = (adapter: LumaretAdapter, userId: string | null, limit: number) =>
  queryOptions({
    queryKey: queryKeys.of("events", userId, "upcoming", limit),
    queryFn: () => adapter.events.upcoming(limit),
    enabled: userId != null,
  });

export const useEvent = (id: string) => useRecord("event", id);

/** The contacts taking part in the event, earliest first; kept with the event so its writes refresh them. */
export const eventParticipantsQuery = (adapter: LumaretAdapter, userId: string | null, eventId: string) =>
  queryOptions({
    queryKey: queryKeys.of("event", userId, eventId, "participants"),
    queryFn: async () => (await adapter.events.participants(eventId)).map((l) => l.to_id),
    enabled: eventId !== "" && userId != null,
  });

export function useEventParticipants(eventId: string) {
  return useQuery(eventParticipantsQuery(useAdapter(), useUserId(), eventId));
}

export const useEvents = (params: Json, options?: ListOptions) => useRecordList("event", params, options);

export const useProjectEvents = (projectId: string) => useProjectRecords("event", projectId);

export const useEventWrites = () => useRecordWrites("event");

export function useUpcomingEvents(limit: number) {
  return useQuery(upcomingEventsQuery(useAdapter(), useUserId(), limit));
}
