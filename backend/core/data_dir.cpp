/*
 * Picks the application-data folder from the environment, where an empty variable counts as unset,
 * and closes it to other users before handing out its path.
 */
#include "core/data_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace lumaret {

namespace fs = std::filesystem;

namespace {
fs::path locate() {
  if (const char* d = std::getenv("LUMARET_DATA_DIR"); d && *d) return fs::path(d);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "com.lumaret.desktop";
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "com.lumaret.desktop";
  return fs::path(".") / "com.lumaret.desktop";
}
}  // namespace

void make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    // Giving the mode at creation leaves no moment when the folder is open to others. Parents made
    // above get the default mode.
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    fs::create_directories(dir, ec);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  mode_t mode = st.st_mode & 07777;
  // 0755 becomes 0700, while 0500 is left as it is.
  if (mode & 077) ::chmod(dir.c_str(), mode & ~static_cast<mode_t>(077));
}

fs::path data_dir() {
  fs::path dir = locate();
  make_private_dir(dir);
  return dir;
}

}  // namespace lumaret
