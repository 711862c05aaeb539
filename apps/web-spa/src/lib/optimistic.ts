import type { QueryClient, QueryKey } from "@tanstack/react-query";

// Writes that show in a cached list before the back end answers. Loads of the list still running
// are cancelled first, so an older answer cannot overwrite the change; a failed write puts the list
// back as it was.

async function optimistic<T, R>(client: QueryClient, key: QueryKey, change: (list: T[]) => T[], write: () => Promise<R>): Promise<R> {
  await client.cancelQueries({ queryKey: key });
  const before = client.getQueryData<T[]>(key);
  client.setQueryData<T[]>(key, (old) => change(old ?? []));
  try {
    return await write();
  } catch (e) {
    client.setQueryData(key, before);
    throw e;
  }
}

/** Applies the patch to its row at once; the record the write answers then replaces the row. */
export async function patchInList<T extends { id: string }>(
  client: QueryClient,
  key: QueryKey,
  patch: Partial<T> & { id: string },
  write: () => Promise<T>,
): Promise<T> {
  const saved = await optimistic<T, T>(client, key, (list) => list.map((r) => (r.id === patch.id ? { ...r, ...patch } : r)), write);
  client.setQueryData<T[]>(key, (old) => (old ?? []).map((r) => (r.id === patch.id ? saved : r)));
  return saved;
}

/** Takes the row out at once. */
export function removeFromList<T extends { id: string }>(
  client: QueryClient,
  key: QueryKey,
  id: string,
  write: () => Promise<unknown>,
): Promise<unknown> {
  return optimistic<T, unknown>(client, key, (list) => list.filter((r) => r.id !== id), write);
}

/** Puts a new record at the head of a cached list, unless the list is not cached or holds it already. */
export function prependToList<T extends { id: string }>(client: QueryClient, key: QueryKey, record: T): void {
  client.setQueryData<T[]>(key, (old) => (old && !old.some((r) => r.id === record.id) ? [record, ...old] : old));
}
