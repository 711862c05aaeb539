import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type { Contact, LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

// The Today screen's own lists of contacts, interactions and notes, cached under their groups apart
// from the other screens' lists of them.

/** The latest interactions, newest first. */
export const todayInteractionsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("interactions", userId, "today", 20),
    queryFn: () => adapter.interactions.list({ limit: 20 }),
  });

/** How many contacts Today suggests at most. */
const SUGGESTED = 5;

/**
 * The contacts whose keep-in-touch date comes first, from which the ones to get in touch with are
 * picked. Every contact with a cadence has its date kept as a keep-in-touch reminder, so the earliest
 * reminders name the most overdue people among all contacts, however long ago they were last met.
 * A reminder the person dismissed still counts: dismissing a notification is not getting in touch.
 */
export const todayContactsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("contacts", userId, "today", "keep-in-touch"),
    queryFn: async () => {
      const due = await adapter.reminders.list({ kind: "keep_in_touch", include_dismissed: true, limit: SUGGESTED });
      const ids = [...new Set(due.map((r) => r.contact_id).filter((id): id is string => !!id))];
      // A contact deleted meanwhile is left out rather than failing the screen.
      const contacts = await Promise.all(ids.map((id) => adapter.contacts.get(id).catch(() => null)));
      return { items: contacts.filter((c): c is Contact => c != null) };
    },
  });

/** The first page of the user's notes. */
export const recentNotesQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("notes", userId, "first-page"),
    queryFn: () => adapter.notes.list(null),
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
