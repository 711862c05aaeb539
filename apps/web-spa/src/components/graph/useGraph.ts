import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useAdapter } from "../../lib/adapter/context";
import { useUserId } from "../../hooks/useLocalUser";
import { queryKeys } from "../../lib/queryKeys";
import type { GraphData } from "../../lib/graphLayout";

export function graphKey(userId: string | null, kind: string, id: string) {
  return queryKeys.of("graph", userId, kind, id);
}

/** One record's graph, cached per centre so the tab's prefetch and the picture share one fetch. */
export function useGraph(kind: string, id: string, enabled = true) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery<GraphData>({
    queryKey: graphKey(userId, kind, id),
    queryFn: () => adapter.graph.get(kind, id) as Promise<unknown> as Promise<GraphData>,
    enabled: enabled && userId != null && id !== "",
    retry: false,
  });
}

export function usePrefetchGraph(kind: string, id: string) {
  const adapter = useAdapter();
  const userId = useUserId();
  const client = useQueryClient();
  return useCallback(() => {
    if (userId == null) return;
    void client.prefetchQuery({
      queryKey: graphKey(userId, kind, id),
      queryFn: () => adapter.graph.get(kind, id) as Promise<unknown> as Promise<GraphData>,
    });
  }, [adapter, client, userId, kind, id]);
}
