import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import type { Contact, Tag } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

/** The user's tags, one cached list shared by every screen that draws or picks tags. */
export function useTags() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery<Tag[]>({
    queryKey: queryKeys.of("tags", userId),
    queryFn: () => adapter.tags.list(userId),
    enabled: userId != null,
  });
}

export function useContact(id: string | undefined) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery<Contact>({
    queryKey: queryKeys.of("contact", userId, id),
    queryFn: () => adapter.contacts.get(id!),
    enabled: !!id && userId != null,
    // A missing contact stays missing: show the failure at once instead of asking twice.
    retry: false,
  });
}

/** The first page of the user's contacts, in the contact list's default order. */
export function useContactPage() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({
    queryKey: queryKeys.of("contacts", userId, "first-page"),
    queryFn: () => adapter.contacts.list({}),
    enabled: userId != null,
  });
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
