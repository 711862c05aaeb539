import { useMemo } from "react";
import { queryOptions, useQueries, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";
import { useWriteThenStale } from "./useMarkStale";
import type { ArchiveEntity, LumaretAdapter } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { str } from "../lib/text";

/** The user's archived rows per kind, for the lists' "已归档" links. */
export const archiveCountsQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("archive", userId, "counts"),
    queryFn: () => adapter.archive.counts(),
    enabled: userId != null,
  });

export function useArchiveCounts() {
  return useQuery(archiveCountsQuery(useAdapter(), useUserId()));
}

/** Rows archived in the last 30 days, per kind; read again on every visit. */
export const archiveSummaryQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("archive", userId, "summary"),
    queryFn: () => adapter.archive.summary(),
    staleTime: 0,
  });

export function useArchiveSummary() {
  return useQuery(archiveSummaryQuery(useAdapter(), useUserId()));
}

export interface ArchivedItem {
  id: string;
  title: string;
  archived_at: string;
}

/** One kind's archived rows as the archive page lists them; a row without an archive time is left out. */
export const archiveListQuery = (adapter: LumaretAdapter, userId: string | null, kind: ArchiveEntity) =>
  queryOptions({
    queryKey: queryKeys.of("archive", userId, "list", kind),
    queryFn: async (): Promise<ArchivedItem[]> =>
      (await adapter.archive.list(kind))
        .filter((r) => str(r.archived_at) !== "")
        .map((r) => ({ id: str(r.id), title: str(r.title), archived_at: str(r.archived_at) })),
    staleTime: 0,
  });

/** The archived rows of each kind, in the order of `kinds`. */
export function useArchiveLists(kinds: readonly ArchiveEntity[]) {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQueries({ queries: kinds.map((kind) => archiveListQuery(adapter, userId, kind)) });
}

/** Unarchiving and the sweep; the archive and the lists it feeds load again afterwards, unwaited. */
export function useArchiveWrites() {
  const write = useWriteThenStale();
  return useMemo(
    () => ({
      unarchive: (kind: ArchiveEntity, id: string) => write("archive", (a) => a.archive.unarchiveOne(kind, id), { wait: false }),
      unarchiveAll: (kind: ArchiveEntity) => write("archive", (a) => a.archive.bulkUnarchive(kind), { wait: false }),
      /** Answers how many rows it archived. */
      sweep: () => write("archive", (a) => a.archive.sweep(), { wait: false }),
    }),
    [write],
  );
}
