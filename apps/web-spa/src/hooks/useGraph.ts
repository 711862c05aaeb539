import { queryOptions, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import { useUserId } from "./useLocalUser";
import { queryKeys } from "../lib/queryKeys";

export function graphKey(userId: string | null, kind: string, id: string) {
  return queryKeys.of("graph", userId, kind, id);
}

export const graphQuery = (adapter: LumaretAdapter, userId: string | null, kind: string, id: string, enabled = true) =>
  queryOptions({
    queryKey: graphKey(userId, kind, id),
    queryFn: () => adapter.graph.get(kind, id),
    enabled: enabled && userId != null && id !== "",
    retry: false,
  });

/** One record's graph, cached per centre so the tab's prefetch and the picture share one fetch. */
export function useGraph(kind: string, id: string, enabled = true) {
  return useQuery(graphQuery(useAdapter(), useUserId(), kind, id, enabled));
}

export function usePrefetchGraph(kind: string, id: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  const client = useQueryClient();
  return useCallback(() => {
    if (userId == null) return;
    // Only the key and the reading: a prefetch keeps the client's own retry.
    const { queryKey, queryFn } = graphQuery(adapter, userId, kind, id);
    void client.prefetchQuery({ queryKey, queryFn });
  }, [adapter, client, userId, kind, id]);
}
