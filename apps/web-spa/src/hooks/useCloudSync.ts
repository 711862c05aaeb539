import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import { useMarkStale } from "./useMarkStale";
import { invalidatePrefix, queryKeys } from "../lib/queryKeys";
import { CLOUD_SERVER_URL, CLOUD_STATUS_POLL_MS } from "../lib/cloudSync";

/** The cloud link's state, asked for again every few seconds while shown. */
export const cloudStatusQuery = (adapter: LumaretAdapter) =>
  queryOptions({
    queryKey: queryKeys.cloudStatus(),
    queryFn: () => adapter.cloud.status(),
    refetchInterval: CLOUD_STATUS_POLL_MS,
  });

export function useCloudStatus() {
  return useQuery(cloudStatusQuery(useAdapter()));
}

export interface CloudLogin {
  email: string;
  password: string;
}

/**
 * The cloud account's operations, each with its own pending, failed and answered state for the
 * panel. A login or a sync pass may have brought in anything, so afterwards every list of the user
 * loads again with the link's state; nothing waits for that.
 */
export function useCloudSync() {
  const adapter = useAdapter();
  const client = useQueryClient();
  const stale = useMarkStale();
  const refreshStatus = () => invalidatePrefix(client, ...queryKeys.cloudStatus());
  const refreshAfterPass = () => Promise.all([refreshStatus(), stale("sync")]);

  const login = useMutation({
    mutationFn: ({ email, password }: CloudLogin) => adapter.cloud.login({ server_url: CLOUD_SERVER_URL, email: email.trim(), password }),
    onSuccess: () => void refreshAfterPass(),
  });
  const logout = useMutation({
    mutationFn: () => adapter.cloud.logout(),
    onSuccess: () => void refreshStatus(),
  });
  const syncNow = useMutation({
    mutationFn: () => adapter.cloud.syncNow(),
    onSuccess: (r) => {
      console.log("[cloud sync] result:", r);
      void refreshAfterPass();
    },
  });
  // The push cursor goes back to the start, then one pass sends everything again.
  const repush = useMutation({
    mutationFn: async () => {
      await adapter.cloud.repairRepush();
      return await adapter.cloud.syncNow();
    },
    onSuccess: (r) => {
      console.log("[cloud sync] full re-push result:", r);
      void refreshAfterPass();
    },
  });
  return { login, logout, syncNow, repush };
}
