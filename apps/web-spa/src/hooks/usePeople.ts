import { useQuery } from "@tanstack/react-query";
import { useAdapter, useUserId } from "../lib/adapter/context";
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
