// Records what the back end answers to the commands whose answers the front end's unit tests read,
// so those tests read real answers rather than guessed keys. Run after a change to one of these
// answers, and commit the file it writes:
//   node e2e/recordAnswers.mjs ../../build/tests/bridge/lumaret-bridge
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startBridge } from "./bridge.mjs";
import { api, U } from "./support.mjs";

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

  writeFileSync(out, JSON.stringify(answers, null, 2) + "\n");
  console.log("wrote " + out);
} finally {
  bridge.stop();
  rmSync(dir, { recursive: true, force: true });
}
