import { useCallback } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import { useUserId } from "./useLocalUser";
import { markStale, type WriteKind } from "../lib/queryKeys";

/** After a successful write: marks stale every cached list of the local user that it can change. */
export function useMarkStale(): (write: WriteKind) => Promise<void> {
  const client = useQueryClient();
  const userId = useUserId();
  return useCallback((write: WriteKind) => markStale(client, userId, write), [client, userId]);
}

/**
 * The step every write hook shares: run the write against the adapter, then mark stale what it can
 * change. By default the answer comes once the stale lists are read again, so a screen that moves on
 * shows the change; `wait: false` answers at once (deletes of the record on screen, autosaves).
 */
export function useWriteThenStale() {
  const adapter = useAdapter();
  const stale = useMarkStale();
  return useCallback(
    async <T>(write: WriteKind, work: (adapter: LumaretAdapter) => Promise<T>, { wait = true } = {}): Promise<T> => {
      const answer = await work(adapter);
      const marked = stale(write);
      if (wait) await marked;
      else void marked;
      return answer;
    },
    [adapter, stale],
  );
}
