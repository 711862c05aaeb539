import { useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { queryKeys } from "../lib/queryKeys";

/** The user's archived rows per kind, for the lists' "已归档" links. */
export function useArchiveCounts() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({
    queryKey: queryKeys.of("archive", userId, "counts"),
    queryFn: () => adapter.archive.counts(),
    enabled: userId != null,
  });
}
