#include "files/files_scheme.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/data_dir.h"
#include "core/utf8.h"
#include "files/media_store.h"
#include "framework/hooks.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

FilesResponse status_only(int status) { return FilesResponse{status, {}, {}}; }

std::string percent_decoded(std::string_view s) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

FilesResponse serve_files_request(std::string_view request_path, const fs::path& data_folder) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty()) path = "/";
  while (path.substr(0, 7) == "/files/") path.remove_prefix(7);
  // A path that is still rooted never lies inside the data folder.
  if (path.empty() || path[0] == '/') return status_only(403);

  // Components are looked up literally, but refused when they would mean a parent or this folder
  // once decoded; empty ones (a doubled slash) are dropped.
  std::string key;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view raw = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string decoded = percent_decoded(raw);
    if (decoded == "." || decoded == ".." || decoded.find('/') != std::string::npos ||
        decoded.find('\0') != std::string::npos)
      return status_only(403);
    if (!raw.empty()) {
      if (!key.empty()) key += '/';
      key += raw;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Only the media area is served ({user}/avatar/...), and no link is followed on the way.
  if (!is_safe_media_key(key)) return status_only(403);
  std::string bytes;
  int err = read_media_file(data_folder, key, bytes);
  if (err == ELOOP || err == ENOTDIR) return status_only(403);
  if (err) return status_only(404);
  FilesResponse r;
  r.status = 200;
  std::string ext = extension_of_name(key);
  r.content_type = mime_for_extension(utf8::valid(ext) ? ext : "");
  r.body = std::move(bytes);
  return r;
}

FilesResponse serve_files_request(std::string_view request_path) {
  return serve_files_request(request_path, data_dir());
}

namespace {

// Copies the media files of the folder `at` (`prefix` below `from`) to the same keys below `to`.
void copy_media_keep_existing(const fs::path& from, const fs::path& at, const std::string& prefix, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(at, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::string name = e.path().filename().string();
    if (!utf8::valid(name)) continue;
    std::string key = prefix + name;
    std::error_code e2;
    auto type = e.symlink_status(e2).type();
    if (type == fs::file_type::directory) {
      copy_media_keep_existing(from, e.path(), key + "/", to);
      continue;
    }
    // Only files of the media area, and never over anything already there.
    if (type != fs::file_type::regular || !is_safe_media_key(key) || media_entry_state(to, key) != ENOENT) continue;
    std::string bytes;
    if (read_media_file(from, key, bytes) != 0) continue;
    MediaWrite w = write_media_file(to, key, bytes);
    if (w.err) undo_media_write(to, key, w);
  }
}

}  // namespace

Status copy_tree_keep_existing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return make_error(ErrorKind::io, ec.message());
  copy_media_keep_existing(from, from, "", to);
  return ok_status();
}

void migrate_legacy_avatars() {
  // The roaming application-data folder of this platform: $XDG_DATA_HOME, else ~/.local/share.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path roaming = xdg && *xdg ? fs::path(xdg) : home && *home ? fs::path(home) / ".local" / "share" : fs::path(".");
  fs::path legacy = roaming / "Lumaret" / "avatars";
  std::error_code ec;
  // Looked at before the data folder, which would otherwise be created on every start without one.
  if (!fs::exists(fs::status(legacy, ec))) return;
  (void)copy_tree_keep_existing(legacy, data_dir());
}

}  // namespace lumaret

LUMARET_STARTUP_HOOK(AvatarCopy, legacy_avatars) {
  lumaret::migrate_legacy_avatars();
  return int64_t{0};
}
