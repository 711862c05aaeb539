import { useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LocalUser } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

/** The local user the shell handed over at boot, else asked for once. */
export function useLocalUser() {
  const adapter = useAdapter();
  return useQuery<LocalUser>({
    queryKey: queryKeys.localUser(),
    queryFn: () => adapter.takeBootLocalUser?.() ?? adapter.getLocalUser(),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
}

export function useUserId(): string | null {
  const q = useLocalUser();
  return q.isError ? null : (q.data?.id ?? null);
}
