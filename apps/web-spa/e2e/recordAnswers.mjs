// Records what the back end answers to the commands whose answers the front end's unit tests read,
// so those tests read real answers rather than guessed keys. Run after a change to one of these
// answers, and commit the file it writes:
//   node e2e/recordAnswers.mjs ../../build/tests/bridge/lumaret-bridge
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startBridge } from "./bridge.mjs";
import { startFakeCloud } from "./cloud.mjs";
import { api, backend, png, U } from "./support.mjs";

const bin = process.argv[2];
if (!bin) {
  console.error("usage: node e2e/recordAnswers.mjs <lumaret-bridge>");
  process.exit(2);
}
const out = fileURLToPath(new URL("../src/lib/testdata/backendAnswers.json", import.meta.url));

const bridge = startBridge(bin);
const dir = mkdtempSync(join(tmpdir(), "lumaret-record-"));
try {
  const base = `http://127.0.0.1:${await bridge.port}`;
  const answers = {};

  // A Markdown file copied into the notes, then changed on disk.
  const path = join(dir, "周报.md");
  writeFileSync(path, "# 周报\n");
  const past = new Date(Date.now() - 3600_000);
  utimesSync(path, past, past);
  const status = () => api(base, "md_check_import_status", { user_id: U, path });
  answers.md_check_import_status = { never_imported: await status() };
  const input = { user_id: U, path, title: null, body: "# 周报\n", mode: "create", existing_note_id: null };
  answers.md_import_to_library = { created: await api(base, "md_import_to_library", { input }) };
  answers.md_check_import_status.imported_current = await status();
  const later = new Date(Date.now() + 3600_000);
  utimesSync(path, later, later);
  answers.md_check_import_status.imported_lagging = await status();

  // A note saved while it exists, and after it was deleted.
  const note = await api(base, "create_note", { input: { user_id: U, title: "会议", body: "正文", entity_links: [] } });
  const update = { user_id: U, id: note.id, title: "会议", body: "改过的正文", entity_links: [] };
  answers.update_note = { saved: await api(base, "update_note", { input: update }) };
  await api(base, "delete_note", { input: { user_id: U, id: note.id } });
  answers.update_note.deleted = await api(base, "update_note", { input: update });

  // Failures as they reach the page: the text and the kind. Each must fail, or the recording is wrong.
  const failure = async (command, args) => {
    const r = await backend(base, command, args);
    if (r.ok || !r.kind) throw new Error(`${command} was to fail with a kind: ${r.status} ${r.body}`);
    return { text: r.body, kind: r.kind };
  };
  answers.failures = {
    write_md_file: {
      // A guarded save of a file another program changed since the editor read it.
      changed_on_disk: await failure("write_md_file", { path, content: "x", encoding: null, expected_mtime_unix_ms: 1 }),
      not_a_file: await failure("write_md_file", { path: dir, content: "x", encoding: null }),
    },
    get_contact: { missing: await failure("get_contact", { id: "no-such-contact" }) },
    cloud_sync_now: { not_linked: await failure("cloud_sync_now", {}) },
    list_settings: { no_user_id: await failure("list_settings", {}) },
    no_such_command: { unknown: await failure("no_such_command", {}) },
  };

  // A contact met at an event, in a project, linked from a note, with an avatar.
  const contact = await api(base, "create_contact", { input: { user_id: U, nickname: "老王", company: "某公司" } });
  const soon = new Date(Date.now() + 86_400_000).toISOString();
  const event = await api(base, "create_event", {
    input: { user_id: U, title: "见面", type: "会议", start_at: soon, participant_contact_ids: [contact.id] },
  });
  answers.list_event_participants = { one: await api(base, "list_event_participants", { event_id: event.id, user_id: U }) };
  const met = await api(base, "create_interaction", {
    input: { user_id: U, contact_id: contact.id, summary: "喝咖啡", occurred_at: new Date().toISOString(), channel: "meeting" },
  });
  answers.get_interaction = { found: await api(base, "get_interaction", { id: met.id }) };
  answers.list_interactions = { of_contact: await api(base, "list_interactions", { user_id: U, contact_id: contact.id }) };
  const project = await api(base, "create_project", { input: { user_id: U, title: "合作", template: "general" } });
  const member = { project_id: project.id, contact_id: contact.id, role: "顾问" };
  answers.add_project_contact = { added: await api(base, "add_project_contact", { input: member }) };
  answers.list_project_contacts = { one: await api(base, "list_project_contacts", { project_id: project.id }) };
  const linked = await api(base, "create_note", {
    input: { user_id: U, title: "老王的事", body: "记得回电", entity_links: [{ entity_type: "contact", entity_id: contact.id }] },
  });
  const backlinks = { user_id: U, entity_type: "contact", entity_id: contact.id };
  answers.list_note_backlinks = { one: await api(base, "list_note_backlinks", { input: backlinks }) };
  answers.list_note_entities = { one: await api(base, "list_note_entities", { input: { user_id: U, note_id: linked.id } }) };
  answers.search = { every_kind: await api(base, "search", { user_id: U, query: "老王", limit: null, include_archived: true }) };
  answers.entity_graph = {
    contact: await api(base, "entity_graph", { input: { user_id: U, entity_type: "contact", entity_id: contact.id } }),
  };
  const avatar = `data:image/png;base64,${png(4, 4).toString("base64")}`;
  answers.upload_avatar = { stored: await api(base, "upload_avatar", { user_id: U, contact_id: contact.id, data_url: avatar }) };
  const owner = { user_id: U, kind: "avatar", owner_type: "contact", owner_id: contact.id };
  answers.list_media_by_owner = { one: await api(base, "list_media_by_owner", owner) };
  answers.quick_parse = {
    event: await api(base, "quick_parse", { user_id: U, text: "明天下午3点和老王开会", contact_names: ["老王"] }),
  };

  // The planning records, the start-up and the archive as the lists and forms read them.
  answers.get_startup_info = { ready: await api(base, "get_startup_info") };
  answers.get_local_user = { seeded: await api(base, "get_local_user") };
  answers.list_tags = { seeded: await api(base, "list_tags", { user_id: U }) };
  answers.get_event = { found: await api(base, "get_event", { id: event.id }) };
  answers.list_events = { of_contact: await api(base, "list_events", { user_id: U, contact_id: contact.id }) };
  answers.get_project = { found: await api(base, "get_project", { id: project.id }) };
  const task = { user_id: U, title: "回电", contact_id: contact.id, project_id: project.id, due_at: soon };
  answers.create_action = { linked: await api(base, "create_action", { input: task }) };
  answers.list_actions = { of_project: await api(base, "list_actions", { user_id: U, project_id: project.id }) };
  const remind = { user_id: U, trigger_at: soon, kind: "time", contact_id: contact.id };
  answers.create_reminder = { time: await api(base, "create_reminder", { input: remind }) };
  answers.list_reminders = { of_contact: await api(base, "list_reminders", { user_id: U, contact_id: contact.id }) };
  await api(base, "update_project", { input: { id: project.id, archived_at: new Date().toISOString() } });
  answers.list_projects = { archived: await api(base, "list_projects", { params: { user_id: U, archived: "true" } }) };
  answers.archive_counts = { one_project: await api(base, "archive_counts", { user_id: U }) };
  answers.archive_summary = { one_project: await api(base, "archive_summary", { user_id: U }) };
  answers.bulk_unarchive = { one_project: await api(base, "bulk_unarchive", { user_id: U, entity: "project" }) };

  // Settings and the cloud link as a fresh installation has them.
  answers.upsert_setting = { stored: await api(base, "upsert_setting", { user_id: U, key: "theme", value: "dark" }) };
  answers.list_settings = { one: await api(base, "list_settings", { user_id: U }) };
  answers.cloud_status = { unlinked: await api(base, "cloud_status") };

  // A Markdown file read, written and listed among the recent files; a note exported into one; a
  // text document converted.
  const md = join(dir, "笔记.md");
  writeFileSync(md, "\uFEFF# 标题\r\n");
  answers.read_md_file = { utf8_bom: await api(base, "read_md_file", { path: md }) };
  answers.md_get_file_info = { utf8_bom: await api(base, "md_get_file_info", { path: md }) };
  answers.write_md_file = { written: await api(base, "write_md_file", { path: md, content: "# 标题\n", encoding: null }) };
  answers.md_add_recent_file = { one: await api(base, "md_add_recent_file", { path: md }) };
  answers.md_get_recent_files = { one: await api(base, "md_get_recent_files") };
  const exported = join(dir, "导出.md");
  answers.md_export_note_as_md = { written: await api(base, "md_export_note_as_md", { user_id: U, note_id: linked.id, path: exported }) };
  answers.convert_supported_formats = { all: await api(base, "convert_supported_formats") };
  const txt = join(dir, "纪要.txt");
  writeFileSync(txt, "会议纪要\n");
  answers.convert_external_file = { text: await api(base, "convert_external_file", { path: txt }) };

  // The cloud link made against the loopback cloud server, a sync pass, and a card read by it.
  const cloud = startFakeCloud(join(dirname(bin), "lumaret-fake-cloud"));
  try {
    const cloudUrl = `http://127.0.0.1:${await cloud.port}`;
    const linked = startBridge(bin, () => {}, { LUMARET_CLOUD_URL: cloudUrl, LUMARET_CLOUD_TIMEOUT_SECS: "10" });
    try {
      const at = `http://127.0.0.1:${await linked.port}`;
      await cloud.send("conflict tag-seed-friend");
      const login = { server_url: cloudUrl, email: "me@example.com", password: "secret" };
      answers.cloud_login = { with_conflict: await api(at, "cloud_login", login) };
      answers.cloud_status.linked = await api(at, "cloud_status");
      answers.cloud_sync_now = { nothing_new: await api(at, "cloud_sync_now") };
      const tag = await api(at, "create_tag", { input: { user_id: U, name: "录制用" } });
      await cloud.send("conflict " + tag.id);
      answers.cloud_sync_now.with_conflict = await api(at, "cloud_sync_now");
      const card = {
        raw_text: "王五\n星河科技",
        lines: [{ text: "王五" }, { text: "星河科技" }],
        fields: { name: "王五", company: "星河科技", title: null, email: null, phone: ["13800000000"], address: null },
        avg_confidence: 0.925,
        langs: "ch",
        langs_actual: ["ch"],
      };
      await cloud.send("card " + JSON.stringify(card));
      answers.extract_card = { read: await api(at, "extract_card", { image_base64: png(1, 1).toString("base64") }) };
    } finally {
      linked.stop();
    }
  } finally {
    cloud.stop();
  }

  writeFileSync(out, JSON.stringify(answers, null, 2) + "\n");
  console.log("wrote " + out);
} finally {
  bridge.stop();
  rmSync(dir, { recursive: true, force: true });
}
