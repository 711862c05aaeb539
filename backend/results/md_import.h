#pragma once
// The import of Markdown files as notes: where a file stands and what an import did.
#include <cstdint>
#include <optional>
#include <string>

#include "records.h"

namespace lumaret {

// Where a Markdown file stands against the note imported from it.
struct MdImportStatus {
  bool already_imported = false;
  std::optional<std::string> note_id;
  std::optional<std::string> note_title;
  std::optional<std::string> imported_at;
  int64_t file_mtime_unix_ms = 0;
  bool file_exists = false;
  bool reimport_needed = false;
};

// A note as the import answers it: its nine columns, deleted_at left out.
struct ImportedNote {
  std::string id;
  std::string user_id;
  std::string title;
  std::string body;
  std::optional<std::string> archived_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> imported_from;
  std::optional<std::string> imported_at;
};

struct MdImportResult {
  std::string action;  // "created", "updated", "fast-skip" or "imported-as-new"
  std::string note_id;
  ImportedNote note;
};

void write_json(JsonWriter& w, const MdImportStatus& r);
// Keys in ascending byte order, every one written (null for a NULL column).
void write_json(JsonWriter& w, const ImportedNote& r);
void write_json(JsonWriter& w, const MdImportResult& r);

}  // namespace lumaret
