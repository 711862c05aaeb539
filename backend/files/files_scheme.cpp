#include "files/files_scheme.h"

#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/data_dir.h"
#include "files/encoding.h"
#include "files/media_store.h"
#include "lib/hooks.h"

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

std::optional<fs::path> real(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return fs::path(buf);
}

bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

FilesResponse serve_files_request(std::string_view request_path, const fs::path& data_folder) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty()) path = "/";
  while (path.substr(0, 7) == "/files/") path.remove_prefix(7);
  // A path that is still rooted never lies inside the data folder.
  if (path.empty() || path[0] == '/') return status_only(403);

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view raw = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Looked up literally, but refused when it would mean a parent or this folder once decoded.
    std::string decoded = percent_decoded(raw);
    if (decoded == "." || decoded == ".." || decoded.find('/') != std::string::npos ||
        decoded.find('\0') != std::string::npos)
      return status_only(403);
    if (!raw.empty()) parts.emplace_back(raw);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Only media is served: {user}/avatar/... .
  if (parts.size() < 3 || parts[1] != "avatar") return status_only(403);

  fs::path media_root = data_folder / parts[0] / "avatar";
  fs::path joined = data_folder;
  for (const auto& p : parts) joined /= p;
  auto root_real = real(media_root);
  auto file_real = real(joined);
  if (!root_real || !file_real) return status_only(404);
  if (!within(*file_real, *root_real)) return status_only(403);

  auto bytes = read_file_bytes(*file_real);
  if (!bytes.ok()) return status_only(404);
  FilesResponse r;
  r.status = 200;
  r.content_type = mime_for_extension(valid_utf8(extension_of_name(joined.string())) ? extension_of_name(joined.string()) : "");
  r.body = std::move(bytes).value();
  return r;
}

FilesResponse serve_files_request(std::string_view request_path) {
  return serve_files_request(request_path, data_dir());
}

Status copy_tree_keep_existing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return make_error(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& e = *it;
    std::string name = e.path().filename().string();
    if (!valid_utf8(name)) continue;
    fs::path target = to / name;
    std::error_code e2;
    if (e.is_directory(e2)) {
      fs::create_directories(target, e2);
      (void)copy_tree_keep_existing(e.path(), target);
      continue;
    }
    if (fs::exists(fs::symlink_status(target, e2))) continue;
    fs::create_directories(target.parent_path(), e2);
    fs::copy_file(e.path(), target, fs::copy_options::none, e2);
  }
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
