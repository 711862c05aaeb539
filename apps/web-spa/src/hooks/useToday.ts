import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type { LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

// The Today screen's own lists of contacts, interactions and notes, cached under their groups apart
// from the other screens' lists of them.

/** The latest interactions, newest first. */
export const todayInteractionsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("interactions", userId, "today", 20),
    queryFn: () => adapter.interactions.list({ limit: 20 }),
  });

/** The contacts by their last interaction, from which the ones to get in touch with are picked. */
export const todayContactsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("contacts", userId, "today", 200),
    queryFn: () => adapter.contacts.list({ sort_by: "last_interaction_at", limit: 200 }),
  });

/** The first page of the user's notes. */
export const recentNotesQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("notes", userId, "first-page"),
    queryFn: () => adapter.notes.list(null, null),
  });

export function useTodayInteractions() {
  return useQuery(todayInteractionsQuery(useAdapter(), useUserId()));
}

export function useTodayContacts() {
  return useQuery(todayContactsQuery(useAdapter(), useUserId()));
}

export function useRecentNotes() {
  return useQuery(recentNotesQuery(useAdapter(), useUserId()));
}
