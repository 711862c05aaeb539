import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";

/** How the back end started (whether its data file opened); it does not change while the program runs. */
export const startupInfoQuery = (adapter: LumaretAdapter) =>
  queryOptions({
    queryKey: queryKeys.startupInfo(),
    queryFn: () => adapter.getStartupInfo(),
    staleTime: Infinity,
    refetchOnWindowFocus: false,
  });

export function useStartupInfo() {
  return useQuery(startupInfoQuery(useAdapter()));
}
