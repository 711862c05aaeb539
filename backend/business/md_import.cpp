/*
 * Imports text files as notes, tells whether a path was imported before, and writes a note's body
 * back to a file. The user and the exact path text together identify an import, and imported_at
 * set against the file's modification time tells whether the file has changed since. An import
 * takes its body from the call or the file, looks for an earlier import, then inserts, updates or
 * skips, and answers with the note read back. An export stamps the file with the note's import
 * time, so that the next status check does not take the export for a change.
 */
#include "business/md_import.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "business/note.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/file_path.h"
#include "core/utf8.h"

namespace lumaret::md_import {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory or a path that
// cannot be examined does not.
bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<MdImportResult> answer(sql::Connection& conn, const std::string& user_id, std::string action,
                              std::string note_id) {
  LUMARET_ASSIGN(ImportedNote n, read_imported_note(conn, user_id, note_id));
  // note_id is moved only here, after the read above has used it.
  return MdImportResult{std::move(action), std::move(note_id), std::move(n)};
}

std::string body_too_large(uint64_t size_bytes) {
  return "文件超过 1 MB，无法导入库（" + std::to_string(size_bytes) + " bytes）";
}

// The limit is on the decoded text, which is at least half the file's bytes (UTF-16 is the
// densest the reader decodes), so no file that could pass is refused for its size here.
constexpr ReadLimit kImportReadLimit{2 * kMaxBodyBytes + 3, &body_too_large};

}  // namespace

// The path is matched as text, so another spelling of the same file is a separate import. Archived
// notes are found too. LIMIT 1 is there because "as-new" inserts a further note for a path that
// already has one.
Result<std::optional<FoundImport>> find_imported_note(sql::Connection& conn, const std::string& user_id,
                                                      const std::string& path) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT id, title, imported_at FROM Note WHERE user_id = ?1 AND "
                                      "imported_from = ?2 LIMIT 1"));
  st->bind_all(user_id, path);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<FoundImport>{};
  FoundImport f;
  LUMARET_ASSIGN(f.id, sql::req_text(*st, 0));
  LUMARET_ASSIGN(f.title, sql::req_text(*st, 1));
  LUMARET_ASSIGN(f.imported_at, sql::opt_text(*st, 2));
  return std::optional<FoundImport>(std::move(f));
}

// A note of another user gives the same "no rows" error as an id that does not exist.
Result<ImportedNote> read_imported_note(sql::Connection& conn, const std::string& user_id, const std::string& note_id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT id, user_id, title, body, archived_at, created_at, updated_at, "
                                      "imported_from, imported_at FROM Note WHERE id = ?1 AND user_id = ?2"));
  st->bind_all(note_id, user_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  ImportedNote n;
  LUMARET_ASSIGN(n.id, sql::req_text(*st, 0));
  LUMARET_ASSIGN(n.user_id, sql::req_text(*st, 1));
  LUMARET_ASSIGN(n.title, sql::req_text(*st, 2));
  LUMARET_ASSIGN(n.body, sql::req_text(*st, 3));
  LUMARET_ASSIGN(n.archived_at, sql::opt_text(*st, 4));
  LUMARET_ASSIGN(n.created_at, sql::req_text(*st, 5));
  LUMARET_ASSIGN(n.updated_at, sql::req_text(*st, 6));
  LUMARET_ASSIGN(n.imported_from, sql::opt_text(*st, 7));
  LUMARET_ASSIGN(n.imported_at, sql::opt_text(*st, 8));
  return n;
}

std::string title_from_path(const std::string& path) {
  // "notes/周报.md/" and "notes/周报.md/." still name 周报.md; "", "/", "." and ".." name no file.
  std::string trimmed = path;
  // Each pass strips trailing slashes and then the dot of a final "/.", whose slash falls in the
  // next pass: "a.md/./" becomes "a.md/.", "a.md/" and "a.md". The size checks leave "/" and "/."
  // standing for the test below.
  for (;;) {
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, "/.") == 0) {
      trimmed.resize(trimmed.size() - 1);
      continue;
    }
    break;
  }
  const fs::path p(trimmed);
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == ".." || trimmed == "/") return kUntitled;
  // Only the last extension goes: "report.final.md" gives "report.final". A file name need not be
  // valid UTF-8, hence the lossy conversion.
  return utf8::lossy(p.stem().string());
}

// A missing or unreadable import time counts as 0, so a file modified after the epoch is newer
// than it.
int64_t import_time_ms(const std::optional<std::string>& imported_at) {
  if (!imported_at) return 0;
  auto t = clock::parse(*imported_at);
  return t ? t->time_since_epoch().count() : 0;
}

Result<MdImportStatus> check_import_status(sql::Connection& conn, const std::string& user_id, const std::string& path) {
  LUMARET_TRY(check_path(path));
  MdImportStatus s;
  s.file_exists = is_regular_file(path);
  s.file_mtime_unix_ms = file_mtime_ms(path);
  LUMARET_ASSIGN(std::optional<FoundImport> found, find_imported_note(conn, user_id, path));
  if (!found) return s;
  s.already_imported = true;
  s.note_id = found->id;
  s.note_title = found->title;
  s.imported_at = found->imported_at;
  // Equal times need no reimport: with an import at 5000 ms, a file at 5000 is current and one at
  // 5001 is newer. A missing file never asks for one.
  s.reimport_needed = s.file_exists && import_time_ms(found->imported_at) < s.file_mtime_unix_ms;
  return s;
}

Result<MdImportResult> import_to_library(sql::Connection& conn, const ImportInput& in) {
  // The path is the import's key even when the body comes with the call.
  LUMARET_TRY(check_path(in.path));
  std::string body;
  if (in.body) {
    body = *in.body;
  } else {
    LUMARET_ASSIGN(MdReadResult file, read_text_file(in.path, kImportReadLimit));
    body = std::move(file.content);
  }
  const std::string title = in.title ? *in.title : title_from_path(in.path);
  // The exact limit, on the decoded size; it also covers a body that came with the call, which the
  // read limit never sees.
  if (body.size() > kMaxBodyBytes) return make_error(ErrorKind::invalid_input, body_too_large(body.size()));

  LUMARET_ASSIGN(std::optional<FoundImport> found, find_imported_note(conn, in.user_id, in.path));
  const int64_t file_ms = file_mtime_ms(in.path);

  CreateNoteInput fresh;
  fresh.user_id = in.user_id;
  fresh.title = title;
  fresh.body = body;
  if (!found) {
    // Nothing to skip or update yet: every mode makes the first import.
    LUMARET_ASSIGN(Note made, note::insert_note(conn, in.user_id, fresh, in.path));
    return answer(conn, in.user_id, "created", made.id);
  }

  // Without a mode, a file no newer than its import is skipped, even when the call brought a body.
  // Any given mode bypasses this time check.
  if (!in.mode && file_ms <= import_time_ms(found->imported_at))
    return answer(conn, in.user_id, "fast-skip", found->id);
  // No mode and a newer file end up here as "create", which for a path already imported means
  // updating the existing note in place.
  const std::string mode = in.mode.value_or("create");
  if (mode == "skip") return answer(conn, in.user_id, "fast-skip", found->id);
  if (mode == "update" || mode == "create") {
    // The title stays: the user may have renamed the note since the first import.
    LUMARET_TRY(
        conn.execute("UPDATE Note SET body = ?1, imported_at = ?2, updated_at = ?2 WHERE id = ?3 AND "
                     "user_id = ?4",
                     body, clock::now_text(), found->id, in.user_id));
    return answer(conn, in.user_id, "updated", found->id);
  }
  // The earlier note stays untouched beside the new one.
  if (mode == "as-new") {
    LUMARET_ASSIGN(Note made, note::insert_note(conn, in.user_id, fresh, in.path));
    return answer(conn, in.user_id, "imported-as-new", made.id);
  }
  // Reached only when the path already has an import; a first import returns above without looking
  // at the mode.
  return make_error(ErrorKind::invalid_input, "unknown import mode: " + clip_quoted(mode));
}

Result<ExportSource> read_export_source(sql::Connection& conn, const std::string& user_id, const std::string& note_id) {
  ExportSource src;
  {
    // Every failure in this block carries the "note not found: " prefix, while an error from the
    // imported_at query below is passed on unchanged.
    auto st = conn.cached("SELECT body FROM Note WHERE id = ?1 AND user_id = ?2");
    if (!st.ok()) return prefixed("note not found: ", st.error());
    (*st)->bind_all(note_id, user_id);
    auto row = (*st)->step();
    if (!row.ok()) return prefixed("note not found: ", row.error());
    if (!*row) return make_error(ErrorKind::not_found, std::string("note not found: ") + sql::kNoRows);
    auto body = sql::req_text(**st, 0);
    if (!body.ok()) return prefixed("note not found: ", body.error());
    src.body = std::move(*body);
  }
  LUMARET_ASSIGN(auto st, conn.cached("SELECT imported_at FROM Note WHERE id = ?1 AND user_id = ?2"));
  st->bind_all(note_id, user_id);
  LUMARET_ASSIGN(bool row, st->step());
  if (row) {
    LUMARET_ASSIGN(src.imported_at, sql::opt_text(*st, 0));
  }
  return src;
}

Result<MdWriteResult> write_export(const std::string& path, const ExportSource& src) {
  LUMARET_TRY(check_path(path));
  // An export reports every failure after the folders as a failed write.
  LUMARET_TRY(write_md_file(path, src.body, std::string("utf-8"), std::nullopt, CreateFailure::as_write));
  // An import at 10:00:00.750 stamps the file 10:00:00.000, which the strict comparison in
  // check_import_status treats as current. A failed stamp does not fail the export, since the
  // content is already written.
  if (src.imported_at) {
    if (auto at = clock::parse(*src.imported_at)) {
      // Cut to the whole second, so the file never counts as newer than its import.
      auto whole = std::chrono::time_point_cast<std::chrono::seconds>(*at);
      (void)set_file_modified_time(path, clock::TimePoint(whole));
    }
  }
  MdWriteResult r;
  // Read after the stamp, so the caller gets the time the file ends up with.
  r.mtime_unix_ms = file_mtime_ms(path);
  r.size_bytes = src.body.size();
  return r;
}

}  // namespace lumaret::md_import
