// The avatar backfill: avatar files that pulled rows name but the media area lacks, or holds cut
// short, are downloaded and kept only when they are the row's picture.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/data_dir.h"
#include "core/error_text.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "files/media_store.h"
#include "install_id.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

namespace fs = std::filesystem;

namespace {

struct Candidate {
  std::string id, key;
  int64_t size = 0;                   // 0: not known (no picture is empty)
  std::optional<std::string> sha256;  // 64 hexadecimal digits, or not known
};

std::optional<std::string> hex_digest(const sql::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  std::string v = st.text(col);
  if (v.size() != 64 || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

// Why the bytes are not the row's picture (a download cut short, another file), or nothing.
std::optional<std::string> mismatch(const Candidate& c, const std::string& bytes) {
  if (c.size > 0 && bytes.size() != static_cast<uint64_t>(c.size))
    return std::to_string(bytes.size()) + " of " + std::to_string(c.size) + " bytes";
  if (c.sha256 && sha256_hex(bytes) != *c.sha256) return std::string("bytes do not match the row's sha256");
  return std::nullopt;
}

}  // namespace

void backfill_avatars(sql::Connection& conn, const std::string& server_url, const std::string& access_token) {
  auto st = conn.prepare(
      "SELECT id, storage_key, size_bytes, sha256 FROM \"Media\" WHERE kind='avatar' AND deleted_at IS NULL AND "
      "storage_key IS NOT NULL AND storage_key != ''");
  if (!st.ok()) {
    err_line("[sync] avatar backfill prepare failed: " + st.error_text());
    return;
  }
  std::vector<Candidate> rows;
  bool first = true;
  for (;;) {
    auto more = st->step();
    if (!more.ok()) {
      if (first) {
        err_line("[sync] avatar backfill query failed: " + more.error_text());
        return;
      }
      break;
    }
    first = false;
    if (!*more) break;
    if (st->column_type(0) != SQLITE_TEXT || st->column_type(1) != SQLITE_TEXT) continue;
    Candidate c{st->text(0), st->text(1), 0, hex_digest(*st, 3)};
    if (st->column_type(2) == SQLITE_INTEGER) c.size = std::max<int64_t>(0, st->int64(2));
    rows.push_back(std::move(c));
  }
  st->reset();
  if (rows.empty()) return;

  fs::path root = app_data_folder();
  make_private_dir(root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    err_line("[sync] avatar backfill: data_dir: create " + root.string() + ": " +
             (ec ? ec.message() : std::string("not a directory")));
    return;
  }
  int fetched = 0;
  for (const auto& c : rows) {
    // Only keys of the media area, and only where nothing lies yet or where a file lies that cannot
    // be the row's picture (a download cut short): a link on the way, or a folder, counts as
    // something and is never followed.
    if (!is_safe_media_key(c.key)) continue;
    int state = media_entry_state(root, c.key);
    bool wrong_file = false;
    if (state == 0) {
      uint64_t have = 0;
      wrong_file = c.size > 0 && media_file_size(root, c.key, have) == 0 && have != static_cast<uint64_t>(c.size);
      if (!wrong_file) continue;
    } else if (state != ENOENT) {
      continue;
    }
    auto bytes = cloud::fetch_media_blob(server_url, access_token, c.id);
    if (!bytes.ok()) {
      err_line("[sync] avatar download " + clip_quoted(c.id) + " failed: " + bytes.error_text());
      continue;
    }
    if (auto why = mismatch(c, *bytes)) {
      // Nothing that is not the picture stays: the next pass fetches it again.
      err_line("[sync] avatar download " + clip_quoted(c.id) + " failed: " + *why);
      if (wrong_file) remove_media_file(root, c.key);
      continue;
    }
    MediaWrite w = write_media_file(root, c.key, *bytes);
    if (w.err) {
      undo_media_write(root, c.key, w);
      if (wrong_file) remove_media_file(root, c.key);
      err_line(std::string("[sync] avatar ") + (w.in_folder ? "mkdir " : "write ") +
               clip_quoted((root / c.key).string()) + ": " + os_error_text(w.err));
      continue;
    }
    ++fetched;
    err_line("[sync] avatar bytes downloaded: " + clip_quoted(c.key));
  }
  if (fetched > 0) err_line("[sync] avatar backfill: " + std::to_string(fetched) + " file(s) fetched");
}

}  // namespace lumaret::sync
