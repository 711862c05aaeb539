#pragma once
// Markdown files outside the database and the note library: copying a file into a note (and again
// when the file changed), and writing a note back out. A note remembers the path it came from, as
// the caller spelled it, and when it was last imported; the file's modified time against that
// import time tells whether the file changed since.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sqlite.h"
#include "files/md_file.h"
#include "inputs/md_import.h"
#include "results/md_import.h"

namespace lumaret::md_import {

inline constexpr const char* kUntitled = "未命名笔记";
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;

struct FoundImport {
  std::string id;
  std::string title;
  std::optional<std::string> imported_at;
};

// Deleted and archived notes count too: they are still the import of that path.
Result<std::optional<FoundImport>> find_imported_note(sql::Connection& conn, const std::string& user_id,
                                                      const std::string& path);
Result<ImportedNote> read_imported_note(sql::Connection& conn, const std::string& user_id, const std::string& note_id);

// The title a file gives its note: its name without the last extension.
std::string title_from_path(const std::string& path);
// An import time in Unix milliseconds; 0 when absent or unreadable.
int64_t import_time_ms(const std::optional<std::string>& imported_at);

Result<MdImportStatus> check_import_status(sql::Connection& conn, const std::string& user_id, const std::string& path);
// At most one write statement; every refusal comes before it.
Result<MdImportResult> import_to_library(sql::Connection& conn, const ImportInput& in);

struct ExportSource {
  std::string body;
  std::optional<std::string> imported_at;
};

// The database half of an export (the caller holds the lock only for this).
Result<ExportSource> read_export_source(sql::Connection& conn, const std::string& user_id, const std::string& note_id);
// The file half: writes the body as UTF-8 and, for an imported note, puts the file's modified time
// back to the whole second of its import so the pair counts as unchanged.
Result<MdWriteResult> write_export(const std::string& path, const ExportSource& src);

}  // namespace lumaret::md_import
