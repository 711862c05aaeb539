#pragma once
// Markdown files outside the database and the note library: copying a file into a note (and again
// when the file changed), and writing a note back out. A note remembers the path it came from, as
// the caller spelled it, and when it was last imported; the file's modified time against that
// import time tells whether the file changed since.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"
#include "files/md_file.h"
#include "inputs/notes_graph_import.h"

namespace lumaret::md_import {

inline constexpr const char* kUntitled = "未命名笔记";
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;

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

void write_json(JsonWriter& w, const MdImportStatus& s);
// Keys in ascending byte order, every one written (null for a NULL column).
void write_json(JsonWriter& w, const ImportedNote& n);
void write_json(JsonWriter& w, const MdImportResult& r);

struct FoundImport {
  std::string id;
  std::string title;
  std::optional<std::string> imported_at;
};

// Deleted and archived notes count too: they are still the import of that path.
Result<std::optional<FoundImport>> find_imported_note(sql::Connection& conn, const std::string& user_id,
                                                      const std::string& path);
Result<ImportedNote> read_imported_note(sql::Connection& conn, const std::string& user_id,
                                        const std::string& note_id);

// The title a file gives its note: its name without the last extension.
std::string title_from_path(const std::string& path);
// An import time in Unix milliseconds; 0 when absent or unreadable.
int64_t import_time_ms(const std::optional<std::string>& imported_at);

Result<MdImportStatus> check_import_status(sql::Connection& conn, const std::string& user_id,
                                           const std::string& path);
// At most one write statement; every refusal comes before it.
Result<MdImportResult> import_to_library(sql::Connection& conn, const ImportInput& in);

struct ExportSource {
  std::string body;
  std::optional<std::string> imported_at;
};

// The database half of an export (the caller holds the lock only for this).
Result<ExportSource> read_export_source(sql::Connection& conn, const std::string& user_id,
                                        const std::string& note_id);
// The file half: writes the body as UTF-8 and, for an imported note, puts the file's modified time
// back to the whole second of its import so the pair counts as unchanged.
Result<MdWriteResult> write_export(const std::string& path, const ExportSource& src);

}  // namespace lumaret::md_import
