// The Markdown editor's link to the note library: whether a file was imported and changed since,
// its import into a note, and the export of a note into a file.
#include "business/entry_checks.h"
#include "business/md_import.h"
#include "framework/command.h"
#include "inputs/md_import.h"

namespace lumaret {

LUMARET_COMMANDS(md_library) {
  t.add_sync(
      "md_check_import_status",
      [](CommandCall& c) {
        LUMARET_ARG(user_id, c.text("user_id"));
        LUMARET_ARG(path, c.text("path"));
        return c.with_db([&](sql::Connection& conn) { return md_import::check_import_status(conn, user_id, path); });
      },
      Takes::db);
  t.add_sync(
      "md_import_to_library",
      [](CommandCall& c) {
        LUMARET_ARG(in, c.input<ImportInput>("input", read_import_input));
        return c.with_db([&](sql::Connection& conn) -> Result<MdImportResult> {
          LUMARET_TRY(entry_checks::user(conn, in.user_id));
          return md_import::import_to_library(conn, in);
        });
      },
      Takes::db);
  t.add_sync(
      "md_export_note_as_md",
      [](CommandCall& c) {
        LUMARET_ARG(user_id, c.text("user_id"));
        LUMARET_ARG(note_id, c.text("note_id"));
        LUMARET_ARG(path, c.text("path"));
        if (!c.state().db) return Reply::error(ErrorKind::failed, c.state_not_managed("db"));
        // The lock covers the note's reads only: a slow disk must not hold up every other command.
        Result<md_import::ExportSource> src = c.state().db->with(
            [&](sql::Connection& conn) { return md_import::read_export_source(conn, user_id, note_id); });
        if (!src.ok()) return Reply::error(src.error());
        Result<MdWriteResult> written = md_import::write_export(path, *src);
        if (!written.ok()) return Reply::error(written.error());
        JsonWriter w;
        write_json(w, *written);
        return Reply::json(w.take());
      },
      Takes::db);
}

}  // namespace lumaret
