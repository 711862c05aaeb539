import { useMemo } from "react";
import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { useWriteThenStale } from "./useMarkStale";
import type { Interaction, Json, Lenient, LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

export const interactionQuery = (adapter: LumaretAdapter, userId: string | null, id: string) =>
  queryOptions({
    queryKey: queryKeys.of("interaction", userId, id),
    queryFn: () => adapter.interactions.get(id),
    enabled: userId != null,
    retry: false,
  });

export function useInteraction(id: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(interactionQuery(adapter, userId, id));
}

export const contactInteractionsQuery = (adapter: LumaretAdapter, userId: string | null, contactId: string) =>
  queryOptions({
    queryKey: queryKeys.of("interactions", userId, "for-contact", contactId),
    queryFn: () => adapter.interactions.list({ contact_id: contactId, limit: 20 }),
    enabled: userId != null,
    // A failure only empties the contact's section; it is shown at once with its own retry.
    retry: false,
  });

/** A contact's latest interactions. */
export function useContactInteractions(contactId: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(contactInteractionsQuery(adapter, userId, contactId));
}

// An interaction's links are cached under the linked record's own key, shared with its screen. A
// link the interaction does not have (or holds no id text) is not asked for.
const linkOptions = (kind: "contact" | "event" | "action", userId: string | null, ref: unknown) =>
  ({
    queryKey: queryKeys.of(kind, userId, ref),
    enabled: userId != null && typeof ref === "string" && ref !== "",
    retry: false,
  }) as const;

export const linkedContactQuery = (adapter: LumaretAdapter, userId: string | null, ref: unknown) =>
  queryOptions({ ...linkOptions("contact", userId, ref), queryFn: () => adapter.contacts.get(String(ref)) });
export const linkedEventQuery = (adapter: LumaretAdapter, userId: string | null, ref: unknown) =>
  queryOptions({ ...linkOptions("event", userId, ref), queryFn: () => adapter.events.get(String(ref)) });
export const linkedActionQuery = (adapter: LumaretAdapter, userId: string | null, ref: unknown) =>
  queryOptions({ ...linkOptions("action", userId, ref), queryFn: () => adapter.actions.get(String(ref)) });

/** The contact, event and action an interaction is linked to; a link that is not an id is not asked for. */
export function useInteractionLinks(it: Lenient<Interaction> | undefined) {
  const adapter = useAdapter();
  const userId = useUserId();
  const contact = useQuery(linkedContactQuery(adapter, userId, it?.contact_id));
  const event = useQuery(linkedEventQuery(adapter, userId, it?.event_id));
  const action = useQuery(linkedActionQuery(adapter, userId, it?.action_id));
  return { contact, event, action };
}

/** Writes of interactions; each answers once the stale lists are read again. */
export function useInteractionWrites() {
  const write = useWriteThenStale();
  const userId = useUserId();
  return useMemo(
    () => ({
      /** A new interaction of the user; it moves its contact's last interaction. */
      log: (input: Json) => write("interaction-logged", (a) => a.interactions.create({ user_id: userId, ...input })),
      update: (input: Json & { id: string }) => write("interaction", (a) => a.interactions.update(input)),
      remove: (id: string) => write("interaction", (a) => a.interactions.delete(id)),
    }),
    [write, userId],
  );
}
