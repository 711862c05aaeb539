import { useCallback } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useUserId } from "./useLocalUser";
import { markStale, type WriteKind } from "../lib/queryKeys";

/** After a successful write: marks stale every cached list of the local user that it can change. */
export function useMarkStale(): (write: WriteKind) => Promise<void> {
  const client = useQueryClient();
  const userId = useUserId();
  return useCallback((write: WriteKind) => markStale(client, userId, write), [client, userId]);
}
