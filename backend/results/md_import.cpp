/*
 * Writes the state of a Markdown import, the imported note and the import's outcome as JSON
 * objects, the outcome nesting the note through its own writer.
 */
#include "results/md_import.h"

namespace lumaret {

// The optional members go through field and not field_opt, so a file without an imported note
// still gets all seven keys, with null for the absent values.
void write_json(JsonWriter& w, const MdImportStatus& s) {
  w.begin_object()
      .field("already_imported", s.already_imported)
      .field("note_id", s.note_id)
      .field("note_title", s.note_title)
      .field("imported_at", s.imported_at)
      .field("file_mtime_unix_ms", s.file_mtime_unix_ms)
      .field("file_exists", s.file_exists)
      .field("reimport_needed", s.reimport_needed)
      .end_object();
}

void write_json(JsonWriter& w, const ImportedNote& n) {
  w.begin_object()
      .field("archived_at", n.archived_at)
      .field("body", n.body)
      .field("created_at", n.created_at)
      .field("id", n.id)
      .field("imported_at", n.imported_at)
      .field("imported_from", n.imported_from)
      .field("title", n.title)
      .field("updated_at", n.updated_at)
      .field("user_id", n.user_id)
      .end_object();
}

void write_json(JsonWriter& w, const MdImportResult& r) {
  // The chain ends on a bare key, so the note must be written next as its value.
  w.begin_object().field("action", r.action).field("note_id", r.note_id).key("note");
  write_json(w, r.note);
  w.end_object();
}

}  // namespace lumaret
