#pragma once
// A folder on a filesystem of its own that a test can fill up or make read-only: a small tmpfs
// mounted over the folder when the test may mount one (root), else nothing (mounted() is false) and
// the test injects the fault another way. run_in_child() keeps such faults (a file-size limit)
// out of the test process.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace lumaret::testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path dir, std::string size = "16m")
      : dir_(std::move(dir)), size_(std::move(size)) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + size_ + ",mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_; }

  // Takes every free byte with one filler file; true when the disk ended up full.
  bool fill() const {
    int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(4096, 'x');
    bool full = false;
    for (;;) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        full = errno == ENOSPC;
        break;
      }
    }
    // The last partial block too, so not even one byte is left.
    while (::write(fd, block.data(), 1) == 1) {
    }
    ::close(fd);
    return full;
  }

  bool make_read_only() const {
    return mounted_ && ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, ("size=" + size_).c_str()) == 0;
  }

 private:
  std::filesystem::path dir_;
  std::string size_;
  bool mounted_ = false;
};

// Runs body in a forked child and answers the text it returned (empty: all went well), or a
// description of how the child died.
inline std::string run_in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = body();
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "child ended abnormally (status " + std::to_string(status) + ")";
  return out;
}

}  // namespace lumaret::testing_support
