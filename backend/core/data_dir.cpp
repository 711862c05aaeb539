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

fs::path data_dir() {
  fs::path dir = locate();
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0) {
      fs::create_directories(dir, ec);
    }
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

}  // namespace lumaret
