import { useCallback, useMemo, useState } from "react";
import { queryOptions, useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { useMarkStale, useWriteThenStale } from "./useMarkStale";
import { useInfiniteList, type Page } from "./useInfiniteList";
import type { Contact, Json, LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

export const tagsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("tags", userId),
    queryFn: () => adapter.tags.list(),
    enabled: userId != null,
  });

/** The user's tags, one cached list shared by every screen that draws or picks tags. */
export function useTags() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(tagsQuery(adapter, userId));
}

export const contactQuery = (adapter: LumaretAdapter, userId: string | null, id: string | undefined) =>
  queryOptions({
    queryKey: queryKeys.of("contact", userId, id),
    queryFn: () => adapter.contacts.get(id!),
    enabled: !!id && userId != null,
    // A missing contact stays missing: show the failure at once instead of asking twice.
    retry: false,
  });

export function useContact(id: string | undefined) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(contactQuery(adapter, userId, id));
}

export const contactPageQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("contacts", userId, "first-page"),
    queryFn: () => adapter.contacts.list({}),
    enabled: userId != null,
  });

/** The first page of the user's contacts, in the contact list's default order. */
export function useContactPage() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(contactPageQuery(adapter, userId));
}

export const tagContactsQuery = (adapter: LumaretAdapter, userId: string | null, tagId: string) =>
  queryOptions({
    queryKey: queryKeys.of("contacts", userId, "tag", tagId),
    queryFn: () => adapter.contacts.list({ user_id: userId, tag_id: tagId }),
    enabled: userId != null,
  });

/** The contacts that carry one tag. */
export function useTagContacts(tagId: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(tagContactsQuery(adapter, userId, tagId));
}

/**
 * The contacts a form offers: the first contact page, with the contacts created from the form's own
 * quick form in front, so that a new one can be chosen before the page has loaded again.
 */
export function useContactChoices() {
  const page = useContactPage();
  const [created, setCreated] = useState<Contact[]>([]);
  const contacts = useMemo(() => {
    const items = page.data?.items ?? [];
    const ids = new Set(items.map((c) => c.id));
    return [...created.filter((c) => !ids.has(c.id)), ...items];
  }, [page.data, created]);
  const add = (c: Contact) => setCreated((old) => [c, ...old]);
  return { contacts, isPending: page.isPending, add };
}

export const contactSearchQuery = (adapter: LumaretAdapter, userId: string | null, search: string) =>
  queryOptions({
    queryKey: queryKeys.of("contacts", userId, "search", search),
    queryFn: () => adapter.contacts.list({ search, limit: 50 }),
    enabled: userId != null && search !== "",
  });

/** The contacts whose names, company or title hold the text, among all of them, not only the first page. */
export function useContactSearch(search: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery(contactSearchQuery(adapter, userId, search));
}

/**
 * The contacts of these ids, each read once and then kept with the other cached contacts; `missing`
 * holds the ids no contact answers for (deleted meanwhile).
 */
export function useContactsById(ids: string[]): { byId: Map<string, Contact>; missing: Set<string> } {
  const adapter = useAdapter();
  const userId = useUserId();
  const results = useQueries({ queries: ids.map((id) => contactQuery(adapter, userId, id)) });
  const byId = new Map<string, Contact>();
  const missing = new Set<string>();
  results.forEach((r, i) => {
    if (r.data) byId.set(r.data.id, r.data);
    else if (r.isError) missing.add(ids[i]);
  });
  return { byId, missing };
}

export interface ContactFilters {
  search: string;
  tagId: string | null;
  importance: string | null;
  sort: string;
}

/**
 * The contact list, read page by page under the given filters; a change of filters starts it again.
 * `reread` starts it again as it stands; `reload` also marks stale what a change to contacts makes
 * stale elsewhere, and resolves once the first page has been read again.
 */
export function useContactList(userId: string, filters: ContactFilters, restore?: Page<Contact> | null) {
  const adapter = useAdapter();
  const stale = useMarkStale();
  const fetcher = useCallback(
    (cursor: string | null) =>
      adapter.contacts.list({
        user_id: userId,
        tag_id: filters.tagId,
        search: filters.search || null,
        importance: filters.importance,
        sort_by: filters.sort,
        limit: 20,
        cursor,
      }),
    [adapter, userId, filters],
  );
  const list = useInfiniteList<Contact>(fetcher, filters, restore);
  const { reset, fetchMore } = list;
  const reread = useCallback(async () => {
    reset();
    await fetchMore();
  }, [reset, fetchMore]);
  const reload = useCallback(async () => {
    void stale("contact");
    await reread();
  }, [stale, reread]);
  return { ...list, reread, reload };
}

/**
 * What the contact list looked like when the user left it, kept in the query cache so that any
 * change to contacts drops it: `saved` is that view (null when none or made stale since), read once
 * per visit; `keep` stores the view to come back to.
 */
export function useContactListView<V>(userId: string) {
  const client = useQueryClient();
  const key = useMemo(() => queryKeys.of("contacts", userId, "list-view"), [userId]);
  const [saved] = useState(() => {
    const state = client.getQueryState<V>(key);
    return state && !state.isInvalidated ? (state.data ?? null) : null;
  });
  const keep = useCallback((view: V) => void client.setQueryData<V>(key, view), [client, key]);
  return { saved, keep };
}

/**
 * Writes of contacts. Each marks stale what a change to a contact can change and answers once the
 * stale lists are read again, unless told not to wait; a delete answers at once, its screen leaving.
 */
export function useContactWrites() {
  const write = useWriteThenStale();
  const userId = useUserId();
  return useMemo(
    () => ({
      create: (input: Json) => write("contact", (a) => a.contacts.create({ user_id: userId, ...input })),
      update: (input: Json, options?: { wait?: boolean }) => write("contact", (a) => a.contacts.update(input), options),
      remove: (id: string) => write("contact", (a) => a.contacts.delete(id), { wait: false }),
    }),
    [write, userId],
  );
}

/** Writes of tags; each answers once the stale tag lists are read again. */
export function useTagWrites() {
  const write = useWriteThenStale();
  const userId = useUserId();
  return useMemo(
    () => ({
      create: (name: string) => write("tag", (a) => a.tags.create({ user_id: userId, name })),
      remove: (id: string) => write("tag", (a) => a.tags.delete(id)),
    }),
    [write, userId],
  );
}
