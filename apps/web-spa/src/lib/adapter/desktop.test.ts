import { describe, expect, it } from "vitest";
import { DesktopAdapter, type ShellCalls } from "./desktop";
import { parseQuick } from "./index";
import type { ArchiveEntity, LumaretAdapter } from "./types";

type Call = { cmd: string; args: Record<string, unknown> };

/** A shell double that records calls and answers from a table (a function answers per call). */
function fakeShell(answers: Record<string, unknown> = {}) {
  const calls: Call[] = [];
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const a = cmd in answers ? answers[cmd] : cmd === "get_local_user" ? { id: "local-default" } : null;
      if (typeof a === "function") return a(args);
      if (a instanceof Error) throw a.message;
      return a;
    }) as ShellCalls["invoke"],
  };
  return { shell, calls };
}

/** The calls an operation made, the user-id lookup of the constructor left out. */
async function run(op: (a: LumaretAdapter) => Promise<unknown>, answers?: Record<string, unknown>) {
  const { shell, calls } = fakeShell(answers);
  const a = new DesktopAdapter(shell);
  await op(a);
  expect(calls[0].cmd).toBe("get_local_user");
  return calls.slice(1);
}

const U = "local-default";

describe("DesktopAdapter argument objects", () => {
  const table: Array<[string, (a: LumaretAdapter) => Promise<unknown>, string, Record<string, unknown>]> = [
    ["getStartupInfo", (a) => a.getStartupInfo(), "get_startup_info", {}],
    ["contacts.get", (a) => a.contacts.get("c1"), "get_contact", { id: "c1" }],
    ["contacts.create", (a) => a.contacts.create({ nickname: "A", extra: 1 }), "create_contact", { input: { nickname: "A", extra: 1 } }],
    ["contacts.update", (a) => a.contacts.update({ id: "c1" }), "update_contact", { input: { id: "c1" } }],
    ["contacts.delete", (a) => a.contacts.delete("c1"), "delete_contact", { id: "c1" }],
    [
      "contacts.list search",
      (a) => a.contacts.list({ search: "li" }),
      "list_contacts",
      { p: { sort_by: "last_interaction_at", limit: 20, cursor: null, user_id: U, search: "li" } },
    ],
    [
      "contacts.list overrides",
      (a) => a.contacts.list({ sort_by: "nickname", limit: 5, cursor: "x,1", user_id: null }),
      "list_contacts",
      { p: { sort_by: "nickname", limit: 5, cursor: "x,1", user_id: null } },
    ],
    ["projects.list", (a) => a.projects.list({ archived: "all" }), "list_projects", { params: { user_id: U, archived: "all" } }],
    ["projects.stages", (a) => a.projects.stages("sales"), "list_project_stages", { template: "sales" }],
    ["events.list", (a) => a.events.list({ contact_id: "c1" }), "list_events", { user_id: U, contact_id: "c1" }],
    ["events.upcoming no limit", (a) => a.events.upcoming(), "get_upcoming_events", { user_id: U, limit: null }],
    ["events.upcoming", (a) => a.events.upcoming(3), "get_upcoming_events", { user_id: U, limit: 3 }],
    ["events.participants", (a) => a.events.participants("e1"), "list_event_participants", { event_id: "e1", user_id: U }],
    ["actions.list", (a) => a.actions.list({ status: "open" }), "list_actions", { user_id: U, status: "open" }],
    ["interactions.list", (a) => a.interactions.list(), "list_interactions", { user_id: U }],
    ["reminders.list", (a) => a.reminders.list({ include_dismissed: true }), "list_reminders", { user_id: U, include_dismissed: true }],
    // The input passes through unchanged, keys the back end does not read included.
    ["reminders.create", (a) => a.reminders.create({ title: "t" } as never), "create_reminder", { input: { title: "t" } }],
    ["reminders.dismiss", (a) => a.reminders.dismiss("r1"), "dismiss_reminder", { id: "r1" }],
    ["projectContacts.list", (a) => a.projectContacts.list("p1"), "list_project_contacts", { project_id: "p1" }],
    [
      "projectContacts.add",
      (a) => a.projectContacts.add("p1", "c1"),
      "add_project_contact",
      { input: { project_id: "p1", contact_id: "c1", role: null } },
    ],
    [
      "projectContacts.remove",
      (a) => a.projectContacts.remove("p1", "c1"),
      "remove_project_contact",
      { project_id: "p1", contact_id: "c1" },
    ],
    ["tags.list", (a) => a.tags.list(), "list_tags", { user_id: U }],
    ["tags.delete", (a) => a.tags.delete("t1"), "delete_tag", { id: "t1" }],
    ["notes.list", (a) => a.notes.list(null), "list_notes", { input: { user_id: U, cursor: null } }],
    ["notes.get", (a) => a.notes.get("n1"), "get_note", { input: { user_id: U, id: "n1" } }],
    ["notes.create", (a) => a.notes.create({ title: "T" }), "create_note", { input: { user_id: U, title: "T" } }],
    ["notes.update", (a) => a.notes.update({ id: "n1", title: "T" }), "update_note", { input: { user_id: U, id: "n1", title: "T" } }],
    ["notes.delete", (a) => a.notes.delete("n1"), "delete_note", { input: { user_id: U, id: "n1" } }],
    [
      "notes.listBacklinks",
      (a) => a.notes.listBacklinks("contact", "c1"),
      "list_note_backlinks",
      { input: { user_id: U, entity_type: "contact", entity_id: "c1" } },
    ],
    ["notes.listEntityLinks", (a) => a.notes.listEntityLinks("n1"), "list_note_entities", { input: { user_id: U, note_id: "n1" } }],
    ["settings.list", (a) => a.settings.list(), "list_settings", { user_id: U }],
    ["settings.upsert", (a) => a.settings.upsert("k", "v"), "upsert_setting", { user_id: U, key: "k", value: "v" }],
    ["settings.delete", (a) => a.settings.delete("k"), "delete_setting", { user_id: U, key: "k" }],
    ["search default", (a) => a.search.query("q"), "search", { user_id: U, query: "q", limit: null, include_archived: true }],
    [
      "search not archived",
      (a) => a.search.query("q", 5, { include_archived: false }),
      "search",
      { user_id: U, query: "q", limit: 5, include_archived: false },
    ],
    ["archive.list action", (a) => a.archive.list("action"), "list_actions", { user_id: U, archived: "true", limit: 500 }],
    ["archive.list event", (a) => a.archive.list("event"), "list_events", { user_id: U, archived: "true", limit: 500 }],
    ["archive.list project", (a) => a.archive.list("project"), "list_projects", { params: { user_id: U, archived: "true", limit: 500 } }],
    ["archive.bulkUnarchive", (a) => a.archive.bulkUnarchive("project"), "bulk_unarchive", { user_id: U, entity: "project" }],
    ["archive.unarchiveOne", (a) => a.archive.unarchiveOne("event", "e1"), "unarchive_one", { user_id: U, entity: "event", id: "e1" }],
    ["archive.sweep", (a) => a.archive.sweep(), "archive_sweep", { user_id: U }],
    [
      "cloud.login",
      (a) => a.cloud.login({ server_url: "s", email: "e", password: "p", remember: true }),
      "cloud_login",
      { server_url: "s", email: "e", password: "p" },
    ],
    ["cloud.syncNow", (a) => a.cloud.syncNow(), "cloud_sync_now", {}],
    ["md.writeFile", (a) => a.md.writeFile("/a.md", "x"), "write_md_file", { path: "/a.md", content: "x", encoding: null }],
    [
      "md.writeFile guarded by the read time",
      (a) => a.md.writeFile("/a.md", "x", "gbk", 1700000000123),
      "write_md_file",
      { path: "/a.md", content: "x", encoding: "gbk", expected_mtime_unix_ms: 1700000000123 },
    ],
    ["md.saveDialog", (a) => a.md.saveDialog(), "save_md_dialog", { default_name: null }],
    ["md.saveDialog in a folder", (a) => a.md.saveDialog("a.md", "/docs"), "save_md_dialog", { default_name: "a.md", folder: "/docs" }],
    [
      "md.checkImportStatus keeps caller id",
      (a) => a.md.checkImportStatus("other", "/a.md"),
      "md_check_import_status",
      { user_id: "other", path: "/a.md" },
    ],
    [
      "md.exportNoteAsMd keeps caller id",
      (a) => a.md.exportNoteAsMd("other", "n1", "/a.md"),
      "md_export_note_as_md",
      { user_id: "other", note_id: "n1", path: "/a.md" },
    ],
    ["md.importToLibrary", (a) => a.md.importToLibrary({ path: "/a.md" }), "md_import_to_library", { input: { path: "/a.md" } }],
    ["graph.get", (a) => a.graph.get("contact", "c1"), "entity_graph", { input: { user_id: U, entity_type: "contact", entity_id: "c1" } }],
    [
      "media.listByOwner",
      (a) => a.media.listByOwner({ kind: "avatar", owner_type: "contact", owner_id: "c1" }),
      "list_media_by_owner",
      { user_id: U, kind: "avatar", owner_type: "contact", owner_id: "c1" },
    ],
    ["media.delete", (a) => a.media.delete("m1"), "delete_media", { mediaId: "m1" }],
    ["media.url", (a) => a.media.url("m1"), "get_media_data_url", { mediaId: "m1" }],
  ];

  // The record kinds' own four commands, spelled out in the adapter one by one.
  const recordKinds = [
    ["projects", "project"],
    ["events", "event"],
    ["actions", "action"],
    ["interactions", "interaction"],
    ["reminders", "reminder"],
    ["tags", "tag"],
  ] as const;
  for (const [group, noun] of recordKinds) {
    const ops = (a: LumaretAdapter) => a[group] as unknown as Record<string, (arg: unknown) => Promise<unknown>>;
    if (group !== "reminders" && group !== "tags") table.push([`${group}.get`, (a) => ops(a).get("x1"), `get_${noun}`, { id: "x1" }]);
    table.push(
      [`${group}.create`, (a) => ops(a).create({ title: "t" }), `create_${noun}`, { input: { title: "t" } }],
      [`${group}.update`, (a) => ops(a).update({ id: "x1" }), `update_${noun}`, { input: { id: "x1" } }],
      [`${group}.delete`, (a) => ops(a).delete("x1"), `delete_${noun}`, { id: "x1" }],
    );
  }

  it.each(table)("%s", async (_name, op, cmd, args) => {
    const answers = { list_contacts: [[], false], list_notes: [[], false], get_media_data_url: "data:x" };
    const calls = await run(op, answers);
    expect(calls).toHaveLength(1);
    expect(calls[0].cmd).toBe(cmd);
    // Key order matters to nobody on the wire, but the exact set of keys does.
    expect(calls[0].args).toStrictEqual(args);
  });

  it("media.upload sends a data URL and answers the media member", async () => {
    const { shell, calls } = fakeShell({ upload_avatar: { media: { id: "m1" }, url: "u" } });
    const a = new DesktopAdapter(shell);
    const media = await a.media.upload({
      bytes: new Uint8Array([0x68, 0x69]),
      mime: "image/png",
      kind: "avatar",
      owner_type: "contact",
      owner_id: "c1",
    });
    expect(media).toEqual({ id: "m1" });
    expect(calls.at(-1)).toEqual({
      cmd: "upload_avatar",
      args: { user_id: U, contact_id: "c1", data_url: "data:image/png;base64,aGk=" },
    });
  });
});

describe("DesktopAdapter user id", () => {
  it("hands the construction-time local user out once, then asks the back end again", async () => {
    let n = 0;
    const { shell, calls } = fakeShell({ get_local_user: () => ({ id: "local-default", name: `u${++n}` }) });
    const a = new DesktopAdapter(shell);
    expect(await a.takeBootLocalUser()).toMatchObject({ name: "u1" });
    expect(a.takeBootLocalUser()).toBeNull();
    expect(await a.getLocalUser()).toMatchObject({ name: "u2" });
    expect(calls.map((c) => c.cmd)).toEqual(["get_local_user", "get_local_user"]);
  });

  it("falls back to the installation id when there is no local user", async () => {
    const { shell, calls } = fakeShell({ get_local_user: new Error("no local user"), get_install_id: "inst-1" });
    const a = new DesktopAdapter(shell);
    await a.tags.list();
    await a.settings.upsert("k", "v");
    expect(calls.filter((c) => c.cmd === "list_tags" || c.cmd === "upsert_setting").map((c) => c.args.user_id)).toEqual([
      "inst-1",
      "inst-1",
    ]);
  });

  it("fails every user-scoped operation when neither id can be had, but not the others", async () => {
    const { shell } = fakeShell({ get_local_user: { id: "" }, get_install_id: new Error("io error") });
    const a = new DesktopAdapter(shell);
    await expect(a.tags.list()).rejects.toThrow(
      "DesktopAdapter: failed to resolve user_id (no local user and get_install_id failed): io error",
    );
    await expect(a.contacts.get("c1")).resolves.toBeNull();
  });
});

describe("DesktopAdapter pages", () => {
  const c = (id: string, extra: Record<string, unknown>) => ({
    id,
    nickname: "n",
    created_at: "2026-01-01T00:00:00.000Z",
    updated_at: "2026-02-01T00:00:00.000Z",
    last_interaction_at: null,
    ...extra,
  });
  const cases: Array<[string, string | undefined, Record<string, unknown>, string]> = [
    ["default sort", undefined, { last_interaction_at: "2026-03-01T00:00:00.000Z" }, "2026-03-01T00:00:00.000Z,c2"],
    ["never met", undefined, {}, ",c2"],
    ["created_at", "created_at", {}, "2026-01-01T00:00:00.000Z,c2"],
    ["nickname with comma", "nickname", { nickname: "Li, Lei" }, "Li, Lei,c2"],
    ["other sort uses updated_at", "updated_at", {}, "2026-02-01T00:00:00.000Z,c2"],
  ];
  it.each(cases)("contact cursor: %s", async (_n, sort_by, last, cursor) => {
    const { shell } = fakeShell({ list_contacts: [[c("c1", {}), c("c2", last)], true] });
    const page = await new DesktopAdapter(shell).contacts.list(sort_by ? { sort_by } : {});
    expect(page).toMatchObject({ cursor, has_more: true });
    expect(page.items).toHaveLength(2);
  });

  it("an empty page has no cursor whatever has_more says", async () => {
    const { shell } = fakeShell({ list_contacts: [[], true], list_notes: [[], true] });
    const a = new DesktopAdapter(shell);
    expect(await a.contacts.list()).toEqual({ items: [], cursor: null, has_more: true });
    expect((await a.notes.list()).cursor).toBeNull();
  });

  it("notes are paged by updated_at", async () => {
    const { shell } = fakeShell({ list_notes: [[{ id: "n9", updated_at: "T" }], false] });
    expect(await new DesktopAdapter(shell).notes.list()).toMatchObject({ cursor: "T,n9", has_more: false });
  });
});

describe("DesktopAdapter own failures", () => {
  it("refuses media other than contact avatars without a call", async () => {
    const { shell, calls } = fakeShell();
    const a = new DesktopAdapter(shell);
    await expect(
      a.media.upload({ bytes: new Uint8Array(), mime: "image/png", kind: "photo", owner_type: "note", owner_id: "n" }),
    ).rejects.toThrow("media kind 'photo' / owner 'note' is not supported on desktop");
    expect(calls.map((c) => c.cmd)).toEqual(["get_local_user"]);
  });

  it.each([null, ""])("a media data URL of %j is not found", async (answer) => {
    const { shell } = fakeShell({ get_media_data_url: answer });
    await expect(new DesktopAdapter(shell).media.getBlobDataUrl("m7")).rejects.toThrow("media m7 not found");
    // Shown to people by its kind, as the back end's own "not found" failures are.
    await expect(new DesktopAdapter(shell).media.url("m7")).rejects.toMatchObject({ kind: "not_found" });
  });

  it("refuses an archive kind that has no list, without a call", async () => {
    const { shell, calls } = fakeShell();
    await expect(new DesktopAdapter(shell).archive.list("note" as ArchiveEntity)).rejects.toBe("不支持的归档类型: note");
    expect(calls.map((c) => c.cmd)).toEqual(["get_local_user"]);
  });

  it("passes a command's rejection text through unchanged", async () => {
    const { shell } = fakeShell({ archive_counts: new Error("Command archive_counts not found") });
    await expect(new DesktopAdapter(shell).archive.counts()).rejects.toBe("Command archive_counts not found");
  });

  it("parseQuick trims, and refuses blank text without a call", async () => {
    const { shell, calls } = fakeShell({ quick_parse: { kind: "note" } });
    await expect(parseQuick("   ", [], U, shell)).rejects.toThrow("quick-capture: empty text");
    expect(calls).toHaveLength(0);
    await parseQuick("  明天 见老王 ", ["老王"], U, shell);
    expect(calls[0]).toEqual({ cmd: "quick_parse", args: { user_id: U, text: "明天 见老王", contact_names: ["老王"] } });
  });

  it("notifications.show answers the tag or a generated one", async () => {
    const shown: string[] = [];
    const shell: ShellCalls = {
      invoke: (async () => ({ id: U })) as ShellCalls["invoke"],
      notification: {
        permission: async () => "granted",
        requestPermission: async () => "granted",
        show: async (title: string) => {
          shown.push(title);
        },
      },
    };
    const a = new DesktopAdapter(shell, { now: () => 42 });
    expect(await a.notifications.show({ title: "A", tag: "t1" })).toBe("t1");
    expect(await a.notifications.show({ title: "B" })).toBe("tnotif-42");
    expect(shown).toEqual(["A", "B"]);
    expect(await a.notifications.permission()).toBe("granted");
  });
});
