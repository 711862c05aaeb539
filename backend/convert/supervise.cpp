#include "convert/supervise.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "core/error_text.h"
#include "core/file_path.h"
#include "core/os_error.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "framework/hooks.h"

extern char** environ;

namespace lumaret {

namespace {

// The child's own error texts are a line or two; what a broken child writes beyond this is dropped.
constexpr size_t kMaxErrorBytes = size_t(64) << 10;

// A started child that is killed and reaped when dropped unless already reaped.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  ~Child() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

}  // namespace

Result<std::string> conversion_program() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return make_error(ErrorKind::io, "无法定位主程序路径: " + os_error_text(errno));
  std::string self(buf, static_cast<size_t>(n));
  std::filesystem::path lean = std::filesystem::path(self).parent_path() / "lumaret-convert";
  if (::access(lean.c_str(), X_OK) == 0) return lean.string();
  return self;
}

Result<ConvertResult> supervise_conversion(const std::string& program, const std::string& path,
                                           std::chrono::milliseconds limit) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0)
    return make_error(ErrorKind::io, "无法启动转换子进程: " + os_error_text(errno));
  UniqueFd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0)
    return make_error(ErrorKind::io, "无法启动转换子进程: " + os_error_text(errno));
  UniqueFd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  std::string arg0 = program, sw = kConvertSwitch, arg2 = path;
  char* argv[] = {arg0.data(), sw.data(), arg2.data(), nullptr};
  Child child;
  int rc = ::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    child.pid = -1;
    return make_error(ErrorKind::io, "无法启动转换子进程: " + os_error_text(rc));
  }
  out_w.reset();
  err_w.reset();

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
  UniqueFd pid_fd{pidfd};
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out, err;
  bool exited = false, success = false;
  char buf[1 << 16];
  // Both pipes are drained while waiting, so a child with much output never blocks on a full pipe.
  while (out_r.get() >= 0 || err_r.get() >= 0 || !exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The child is killed and reaped by its guard before the answer leaves.
      return make_error(ErrorKind::failed, "转换超时（>120s），已终止子进程");
    }
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_pid = -1;
    if (out_r.get() >= 0) idx_out = n, fds[n++] = {out_r.get(), POLLIN, 0};
    if (err_r.get() >= 0) idx_err = n, fds[n++] = {err_r.get(), POLLIN, 0};
    if (!exited && pid_fd.get() >= 0) idx_pid = n, fds[n++] = {pid_fd.get(), POLLIN, 0};
    // Without a process descriptor (old kernels) the exit is polled for every 50 ms.
    int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), pid_fd.get() >= 0 ? left.count() : 50));
    if (n == 0) {
      ::usleep(static_cast<useconds_t>(std::min(wait_ms, 50)) * 1000);
    } else if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0) {
      if (errno == EINTR) continue;
      return make_error(ErrorKind::io, "读取转换子进程输出失败: " + os_error_text(errno));
    }
    auto drain = [&](int idx, UniqueFd& fd, std::string& into, size_t keep) -> Status {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return ok_status();
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return ok_status();
        return make_error(ErrorKind::io, "读取转换子进程输出失败: " + os_error_text(errno));
      }
      if (got == 0) fd.reset();
      else into.append(buf, std::min(static_cast<size_t>(got), keep - std::min(keep, into.size())));
      return ok_status();
    };
    if (n > 0) {
      // One byte past the limit is kept, so that an answer past it is told from one that fills it.
      LUMARET_TRY(drain(idx_out, out_r, out, kMaxAnswerBytes + 1));
      LUMARET_TRY(drain(idx_err, err_r, err, kMaxErrorBytes));
      // The child is killed and reaped by its guard before the answer leaves.
      if (out.size() > kMaxAnswerBytes) return make_error(ErrorKind::invalid_input, "转换结果超过 64 MB，已终止子进程");
    }
    if (!exited && (pid_fd.get() < 0 || (idx_pid >= 0 && (fds[idx_pid].revents & POLLIN)))) {
      int st = 0;
      pid_t w = ::waitpid(child.pid, &st, WNOHANG);
      if (w == child.pid) {
        exited = true;
        child.reaped = true;
        success = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      } else if (w < 0 && errno != EINTR) {
        return make_error(ErrorKind::io, "读取转换子进程输出失败: " + os_error_text(errno));
      }
    }
  }

  if (success) {
    // The answer may be tens of megabytes: it is copied only when it needs mending.
    std::string text = utf8::valid(out) ? std::move(out) : utf8::lossy(out);
    out = std::string();
    auto r = parse_convert_result(text);
    if (!r.ok())
      return make_error(ErrorKind::failed, "转换结果解析失败: " + clip_quoted(r.error_text()) +
                                               "（子进程输出: " + clip_quoted(utf8::trim(text)) + "）");
    return r;
  }
  std::string text(utf8::trim(utf8::lossy(err)));
  if (!text.empty()) return make_error(ErrorKind::invalid_input, "转换器无法解析该文件: " + clip_quoted(text));
  return make_error(ErrorKind::failed, "转换器无法解析该文件（子进程异常退出）");
}

Result<ConvertResult> convert_external_file(const std::string& path) {
  LUMARET_TRY(check_path(path));
  // A FIFO would hold a child (and one of the few conversion slots) for the whole time limit, and
  // a device such as /dev/zero behind a link would feed it until it runs out of memory: neither is
  // a document, so no child is started for them. A missing file is the child's to report.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return make_error(ErrorKind::invalid_input, "不是普通文件，无法转换: " + clip_quoted(path));
  auto program = conversion_program();
  if (!program.ok()) return program.error();
  return supervise_conversion(*program, path, kConvertTimeLimit);
}

}  // namespace lumaret
