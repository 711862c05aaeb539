// The avatar backfill: avatar files that pulled rows name but the media area lacks are downloaded.
#include <filesystem>
#include <system_error>

#include "core/data_dir.h"
#include "core/error_text.h"
#include "core/os_error.h"
#include "files/media_store.h"
#include "install_id.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

namespace fs = std::filesystem;

void backfill_avatars(sql::Connection& conn, const std::string& server_url, const std::string& access_token) {
  auto st = conn.prepare(
      "SELECT id, storage_key FROM \"Media\" WHERE kind='avatar' AND deleted_at IS NULL AND storage_key IS NOT NULL "
      "AND storage_key != ''");
  if (!st.ok()) {
    err_line("[sync] avatar backfill prepare failed: " + st.error_text());
    return;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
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
    pairs.emplace_back(st->text(0), st->text(1));
  }
  st->reset();
  if (pairs.empty()) return;

  fs::path root = app_data_folder();
  make_private_dir(root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    err_line("[sync] avatar backfill: data_dir: create " + root.string() + ": " +
             (ec ? ec.message() : std::string("not a directory")));
    return;
  }
  int fetched = 0;
  for (const auto& [id, key] : pairs) {
    // Only keys of the media area, and only where nothing lies yet (a link on the way counts as
    // something: it is never followed).
    if (!is_safe_media_key(key) || media_entry_state(root, key) != ENOENT) continue;
    auto bytes = cloud::fetch_media_blob(server_url, access_token, id);
    if (!bytes.ok()) {
      err_line("[sync] avatar download " + clip_quoted(id) + " failed: " + bytes.error_text());
      continue;
    }
    MediaWrite w = write_media_file(root, key, *bytes);
    if (w.err) {
      undo_media_write(root, key, w);
      err_line(std::string("[sync] avatar ") + (w.in_folder ? "mkdir " : "write ") +
               clip_quoted((root / key).string()) + ": " + os_error_text(w.err));
      continue;
    }
    ++fetched;
    err_line("[sync] avatar bytes downloaded: " + clip_quoted(key));
  }
  if (fetched > 0) err_line("[sync] avatar backfill: " + std::to_string(fetched) + " file(s) fetched");
}

}  // namespace lumaret::sync
