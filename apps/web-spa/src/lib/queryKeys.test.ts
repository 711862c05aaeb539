import { describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { createWebQueryClient, invalidatePrefix, queryKeys } from "./queryKeys";

describe("query cache", () => {
  it("uses the shared defaults", () => {
    const q = createWebQueryClient().getDefaultOptions().queries;
    expect(q).toMatchObject({ staleTime: 30_000, refetchOnWindowFocus: true, retry: 1 });
  });

  it("invalidates every query below a [kind] or [kind, userId] prefix only", async () => {
    const client = createWebQueryClient();
    const fetched: string[] = [];
    const keys = [queryKeys.of("contacts", "u1", "list"), queryKeys.of("contacts", "u1", "c1"), queryKeys.of("tags", "u1")];
    const observers = keys.map(
      (queryKey) =>
        new QueryObserver(client, {
          queryKey,
          queryFn: async () => {
            fetched.push(JSON.stringify(queryKey));
            return 1;
          },
        }),
    );
    const unsubscribe = observers.map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(client.isFetching()).toBe(0));
    expect(fetched).toHaveLength(3);
    fetched.length = 0;
    await invalidatePrefix(client, "contacts", "u1");
    await vi.waitFor(() => expect(fetched).toHaveLength(2));
    expect(fetched.sort()).toEqual(['["contacts","u1","c1"]', '["contacts","u1","list"]']);
    unsubscribe.forEach((u) => u());
    client.clear();
  });
});
