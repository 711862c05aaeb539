import { describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { GROUPS, createWebQueryClient, invalidatePrefix, markStale, queryKeys, type Group, type WriteKind } from "./queryKeys";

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

describe("what each write marks stale", () => {
  // A write marks stale the groups it can change and leaves the others (and other users) alone.
  const cases: Array<[WriteKind, Group[], Group[]]> = [
    // A logged interaction moves the contact in "最近互动" and its countdown.
    [
      "interaction-logged",
      ["interactions", "contacts", "contact", "graph", "search", "note-rosters"],
      ["events", "actions", "projects", "notes", "tags"],
    ],
    // Editing one does not move the contact, so the kept contact list stays as it was.
    ["interaction", ["interactions", "interaction", "graph"], ["contacts", "contact", "events"]],
    // A contact's nickname shows in the rows of its interactions, events, actions and projects.
    [
      "contact",
      ["contacts", "contact", "interactions", "events", "actions", "project-contacts", "note-rosters", "search"],
      ["projects", "notes", "tags", "archive"],
    ],
    ["tag", ["tags", "contacts", "contact", "project-contacts"], ["events", "actions", "notes"]],
    ["event", ["events", "event", "project-events", "archive", "graph"], ["contacts", "actions", "projects", "notes"]],
    ["action", ["actions", "action", "project-actions", "archive", "graph"], ["contacts", "events", "projects", "notes"]],
    // A project's title shows in its actions' and events' rows.
    [
      "project",
      ["projects", "project", "actions", "events", "project-actions", "project-events", "archive"],
      ["contacts", "notes", "tags"],
    ],
    ["project-member", ["project-contacts", "graph"], ["contacts", "projects", "actions"]],
    ["note", ["notes", "graph", "search"], ["contacts", "events", "actions", "note-rosters"]],
    ["archive", ["archive", "actions", "events", "projects", "project-actions", "project-events"], ["contacts", "notes", "tags"]],
    ["sync", [...GROUPS], []],
  ];

  it.each(cases)("%s", async (write, stale, kept) => {
    const client = createWebQueryClient();
    for (const g of GROUPS) {
      client.setQueryData(queryKeys.of(g, "u1", "x"), 1);
      client.setQueryData(queryKeys.of(g, "u2", "x"), 1);
    }
    await markStale(client, "u1", write);
    const isStale = (g: Group, user: string) => client.getQueryState(queryKeys.of(g, user, "x"))?.isInvalidated === true;
    expect(stale.filter((g) => !isStale(g, "u1"))).toEqual([]);
    expect(kept.filter((g) => isStale(g, "u1"))).toEqual([]);
    expect(GROUPS.filter((g) => isStale(g, "u2"))).toEqual([]);
    client.clear();
  });
});
