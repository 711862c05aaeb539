import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { useUserId } from "./useLocalUser";

// A failed search shows its failure at once; the person types again rather than waits for a retry.
export const searchQuery = (adapter: LumaretAdapter, userId: string | null, text: string, includeArchived: boolean, enabled: boolean) =>
  queryOptions({
    queryKey: queryKeys.of("search", userId, text, includeArchived),
    queryFn: () => adapter.search.query(text, null, { include_archived: includeArchived }),
    enabled: enabled && userId != null,
    retry: false,
  });

/** The search across every kind of record; `enabled` says whether the text is worth asking for. */
export function useSearch(text: string, includeArchived: boolean, enabled: boolean) {
  return useQuery(searchQuery(useAdapter(), useUserId(), text, includeArchived, enabled));
}
