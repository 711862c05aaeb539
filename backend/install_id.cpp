#include "install_id.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <system_error>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/fd_io.h"
#include "core/ids.h"
#include "core/utf8.h"
#include "framework/hooks.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

std::mutex g_cell_mu;
std::optional<fs::path> g_cell;
// Two first requests at once must not hand out two different ids.
std::mutex g_create_mu;

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The id is at most 64 characters: a file this large is no id, whatever it holds.
constexpr uint64_t kMaxIdFileBytes = 64 * 1024;

std::optional<std::string> read_id(const fs::path& p) {
  FileRead f = read_regular_file(p.string(), kMaxIdFileBytes);
  if (f.outcome != FileRead::Outcome::ok) return std::nullopt;
  // A file written by an earlier version may be readable by others: it is owner-only from now on.
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::chmod(p.c_str(), st.st_mode & 0700);
  if (!utf8::valid(f.bytes)) return std::nullopt;
  std::string id = trim(f.bytes);
  if (!is_valid_install_id(id)) return std::nullopt;
  return id;
}

bool write_id(const fs::path& p, const std::string& id) { return write_file_atomically(p.string(), id).ok(); }

}  // namespace

void set_app_data_dir_cell(const fs::path& dir) {
  std::lock_guard lk(g_cell_mu);
  if (!g_cell) g_cell = dir;
}

void reset_app_data_dir_cell_for_tests() {
  std::lock_guard lk(g_cell_mu);
  g_cell.reset();
}

bool is_valid_install_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

fs::path app_data_folder() {
  {
    std::lock_guard lk(g_cell_mu);
    if (g_cell) return *g_cell;
  }
  return data_dir();
}

std::optional<fs::path> install_id_path() {
  fs::path dir = app_data_folder();
  make_private_dir(dir);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir / "install_id";
}

std::string get_or_create_install_id() {
  if (auto p = install_id_path())
    if (auto id = read_id(*p)) return *id;
  std::lock_guard lk(g_create_mu);
  if (auto p = install_id_path()) {
    // Another caller may have created it while this one waited.
    if (auto id = read_id(*p)) return *id;
    std::string id = new_uuid();
    if (write_id(*p, id)) return id;
  }
  return new_uuid();
}

}  // namespace lumaret

// The setup step records the data folder; the id itself is made on its first request.
LUMARET_STARTUP_HOOK(InstallId, install_id_folder) {
  lumaret::set_app_data_dir_cell(ctx.data_dir);
  return int64_t{0};
}
