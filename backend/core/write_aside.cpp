#include "core/write_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/ids.h"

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

AsideWrite failure(AsideWrite::Step step, int err) { return AsideWrite{step, err}; }

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

struct Split {
  std::string dir;  // "." for a bare name
  std::string name;
};

Split split(const std::string& target) {
  fs::path p(target);
  return {p.has_parent_path() ? p.parent_path().string() : std::string("."), p.filename().string()};
}

}  // namespace

bool is_aside_temporary(std::string_view name, std::string_view target_name) {
  // "." + target + "." + 8 hex + ".tmp"
  const size_t want = 1 + target_name.size() + 1 + kTagLength + kSuffix.size();
  if (target_name.empty() || name.size() != want || name[0] != '.') return false;
  if (name.substr(1, target_name.size()) != target_name || name[1 + target_name.size()] != '.') return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  return is_lower_hex(name.substr(2 + target_name.size(), kTagLength));
}

void remove_stale_temporaries(const std::string& target) {
  const Split s = split(target);
  if (s.name.empty()) return;
  int dfd = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (!is_aside_temporary(e->d_name, s.name)) continue;
    // Never followed: a link or anything but a regular file under that name is not ours.
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    // A write in progress holds its lock until the rename; one that died let go of it.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
      ::unlinkat(dfd, e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

AsideWrite write_aside(const std::string& target, std::string_view bytes, mode_t create_mode,
                       std::optional<mode_t> exact_mode) {
  // First, so the room a dead write took is free again before this one needs it.
  remove_stale_temporaries(target);
  const Split s = split(target);
  const std::string tmp = (fs::path(s.dir) / ("." + s.name + "." + new_uuid().substr(0, kTagLength) +
                                              std::string(kSuffix))).string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
  if (fd < 0) return failure(AsideWrite::Step::create, errno);
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  auto give_up = [&](AsideWrite::Step step, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return failure(step, err);
  };
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) return give_up(AsideWrite::Step::create, errno);
  if (int err = write_all(fd, bytes); err != 0) return give_up(AsideWrite::Step::write, err);
  // A file system that cannot flush still holds the whole file once renamed: that is not a failure.
  (void)::fsync(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return give_up(AsideWrite::Step::rename, errno);
  ::close(fd);
  return {};
}

}  // namespace lumaret
