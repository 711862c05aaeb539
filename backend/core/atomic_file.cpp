#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/fd_io.h"
#include "core/ids.h"
#include "core/unique_fd.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kTagLength = 8;

bool is_lower_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "." + target + "." + 8 hex + ".tmp"
bool is_temporary_of(std::string_view name, std::string_view target_name) {
  const size_t want = 1 + target_name.size() + 1 + kTagLength + kSuffix.size();
  if (target_name.empty() || name.size() != want || name[0] != '.') return false;
  if (name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.') return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  return is_lower_hex(name.substr(2 + target_name.size(), kTagLength));
}

AtomicWrite failure(AtomicWrite::Step step, int err) { return AtomicWrite{step, err}; }

// A folder descriptor that can be listed and flushed (the caller's may be O_PATH); -1 when the
// folder cannot be read.
int readable_folder(int dir_fd) { return ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void remove_stale_temporaries(int dir_fd, const std::string& name) {
  if (name.empty()) return;
  UniqueFd folder(readable_folder(dir_fd));
  if (folder.get() < 0) return;
  DIR* d = ::fdopendir(folder.get());
  if (!d) return;
  // From here the listing owns the descriptor and closedir lets it go.
  const int dfd = folder.release();
  while (struct dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, name)) continue;
    // Never followed: a link or anything but a regular file under that name is not ours.
    UniqueFd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat opened, named;
    // A write in progress holds its lock until the rename; one that died let go of it.
    if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
      ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

AtomicWrite write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                     const AtomicWriteOptions& options) {
  // First, so the room a dead write took is free again before this one needs it.
  remove_stale_temporaries(dir_fd, name);
  const std::string tmp = "." + name + "." + new_uuid().substr(0, kTagLength) + std::string(kSuffix);
  UniqueFd fd(::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.create_mode));
  if (fd.get() < 0) return failure(AtomicWrite::Step::create, errno);
  (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
  auto give_up = [&](AtomicWrite::Step step, int err) {
    // Closed first: the lock goes with the descriptor, and the file with its name.
    fd.reset();
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return failure(step, err);
  };
  if (options.exact_mode && ::fchmod(fd.get(), *options.exact_mode) != 0) return give_up(AtomicWrite::Step::create, errno);
  if (int err = write_all(fd.get(), bytes); err != 0) return give_up(AtomicWrite::Step::write, err);
  if (::fsync(fd.get()) != 0 && options.must_reach_disk) return give_up(AtomicWrite::Step::flush, errno);
  if (::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) return give_up(AtomicWrite::Step::rename, errno);
  fd.reset();
  if (options.must_reach_disk) {
    // The rename itself is on the disk once the folder is.
    UniqueFd folder(readable_folder(dir_fd));
    if (folder.get() >= 0) (void)::fsync(folder.get());
  }
  return {};
}

AtomicWrite write_file_atomically(const std::string& target, std::string_view bytes,
                                  const AtomicWriteOptions& options) {
  const fs::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  // O_PATH: making a file in a folder needs no right to list it.
  UniqueFd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return failure(AtomicWrite::Step::create, errno);
  return write_file_atomically_at(dir_fd.get(), p.filename().string(), bytes, options);
}

}  // namespace lumaret
