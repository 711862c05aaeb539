#include "host/boot_log.h"

#include "core/data_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/clock.h"
#include "core/fd_io.h"
#include "core/unique_fd.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

std::mutex g_path_mu;
// Serialises the diary's move aside, so that two writers never both move it.
std::mutex g_rotate_mu;
std::optional<fs::path> g_path;

// A copy of the path for the fatal-signal handler, which may not lock or allocate.
char g_signal_path[4096];
std::atomic<bool> g_handlers_installed{false};

int64_t now_seconds() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

// --- fatal signals: everything below is async-signal-safe ---

size_t put(char* buf, size_t at, size_t cap, const char* s) {
  while (*s && at + 1 < cap) buf[at++] = *s++;
  return at;
}

size_t put_num(char* buf, size_t at, size_t cap, int64_t v) {
  char tmp[24];
  int n = 0;
  if (v <= 0) {
    tmp[n++] = '0';
  } else {
    while (v > 0 && n < 23) {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
  while (n > 0 && at + 1 < cap) buf[at++] = tmp[--n];
  return at;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// The thread that took the first fatal signal (0: none yet).
std::atomic<long> g_fatal_thread{0};

// What each fatal signal did before our handler came (the default action, or a sanitizer's report).
struct sigaction g_previous[NSIG];

[[noreturn]] void end_by_signal(int sig) {
  // Another library (JavaScriptCore, for one) may have put its handler in front of ours and called
  // ours from it: returning would run the faulting instruction again and bring the signal back,
  // forever. What came before us is set for real, the signal unblocked and raised again.
  struct sigaction before = g_previous[sig];
  if (before.sa_handler == SIG_IGN) before.sa_handler = SIG_DFL;
  before.sa_flags |= SA_RESETHAND;
  ::sigaction(sig, &before, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void on_fatal_signal(int sig) {
  long self = static_cast<long>(::syscall(SYS_gettid));
  long first = 0;
  if (!g_fatal_thread.compare_exchange_strong(first, self)) {
    // One record per crash. A fault inside this handler ends the process at once; another thread's
    // fault waits for the first thread to end the process (and ends it itself if that never comes).
    if (first != self) {
      struct timespec wait {
        2, 0
      };
      while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
      }
    }
    end_by_signal(sig);
  }
  if (g_signal_path[0] != '\0') {
    char buf[256];
    size_t n = 0;
    n = put(buf, n, sizeof buf, "PANIC at unix:");
    n = put_num(buf, n, sizeof buf, now_seconds());
    n = put(buf, n, sizeof buf, "\npanicked at <unknown>:\nfatal signal ");
    n = put_num(buf, n, sizeof buf, sig);
    n = put(buf, n, sizeof buf, " (");
    n = put(buf, n, sizeof buf, signal_name(sig));
    n = put(buf, n, sizeof buf, ")\n");
    int fd = ::open(g_signal_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)write_all(fd, std::string_view(buf, n));
      ::close(fd);
    }
  }
  end_by_signal(sig);
}

void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (auto ep = std::current_exception()) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "terminate called after throwing an unknown exception";
    }
  }
  panic_log_hook("panicked at <unknown>:\n" + message);
  // abort() must not be recorded a second time as a fatal signal.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void install_fatal_handlers() {
  if (g_handlers_installed.exchange(true)) return;
  std::set_terminate(on_terminate);
  use_signal_stack_on_this_thread();
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, &g_previous[sig]);
}

std::string text_or_unknown(const std::function<fs::path()>& get) {
  std::error_code ec;
  try {
    fs::path p = get();
    if (!p.empty()) return p.string();
  } catch (...) {
  }
  return "<unknown>";
}

}  // namespace

void use_signal_stack_on_this_thread() {
  // A thread that has one already keeps it: AddressSanitizer gives every thread its own and frees
  // it at the thread's end. Ours is never freed, as a thread may fault until its last instruction;
  // the threads that ask live as long as the process.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  constexpr size_t kSize = 64 * 1024;
  stack_t ss{};
  ss.ss_sp = std::malloc(kSize);
  if (!ss.ss_sp) return;
  ss.ss_size = kSize;
  ::sigaltstack(&ss, nullptr);
}

std::string boot_stamp() { return "unix:" + std::to_string(now_seconds()); }

fs::path boot_log_path() {
  std::lock_guard lk(g_path_mu);
  return g_path.value_or(fs::path());
}

void reset_boot_log_for_tests() {
  std::lock_guard lk(g_path_mu);
  g_path.reset();
  g_signal_path[0] = '\0';
}

Status append_boot_log(std::string_view text) {
  fs::path path;
  {
    std::lock_guard lk(g_path_mu);
    if (!g_path) return ok_status();
    path = *g_path;
  }
  // No fault may fill the disk through the diary: past its bound the file moves aside to
  // "boot.log.1" (replacing the one before) and a new one begins.
  {
    std::lock_guard lk(g_rotate_mu);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + text.size() > kBootLogBound) {
      fs::path old = path;
      old += ".1";
      (void)::rename(path.c_str(), old.c_str());
    }
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return make_error(ErrorKind::io, std::strerror(errno));
  if (int err = write_all(fd.get(), text); err != 0) return make_error(ErrorKind::io, std::strerror(err));
  return ok_status();
}

void boot_log(std::string_view message) {
  std::string line = "[" + boot_stamp() + "] ";
  line.append(message);
  line.push_back('\n');
  (void)append_boot_log(line);
}

void panic_log_hook(std::string_view description) {
  std::string rec = "PANIC at " + boot_stamp() + "\n";
  rec.append(description);
  rec.push_back('\n');
  (void)append_boot_log(rec);
}

std::string panic_description(std::string_view message, std::source_location where) {
  std::string d = "panicked at ";
  d += where.file_name();
  d += ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":";
  if (!message.empty()) {
    d += "\n";
    d.append(message);
  }
  return d;
}

void fatal_panic(std::string_view message, std::source_location where) {
  std::string d = panic_description(message, where);
  if (boot_log_path().empty()) {
    std::fprintf(stderr, "%s\n", d.c_str());
  } else {
    panic_log_hook(d);
  }
  std::_Exit(101);
}

void init_boot_log(const fs::path& data_dir) {
  make_private_dir(data_dir);
  fs::path file = data_dir / "boot.log";
  {
    std::lock_guard lk(g_path_mu);
    g_path = file;
    std::string s = file.string();
    if (s.size() < sizeof g_signal_path) {
      std::memcpy(g_signal_path, s.c_str(), s.size() + 1);
    } else {
      g_signal_path[0] = '\0';
    }
  }
  std::string header = "\n=== boot at " + boot_stamp() + " ===\n";
  header += "  pid=" + std::to_string(::getpid()) + "\n";
  header += "  exe=" + text_or_unknown([] { return fs::read_symlink("/proc/self/exe"); }) + "\n";
  header += "  cwd=" + text_or_unknown([] { return fs::current_path(); }) + "\n";
  header += "  data_dir=" + data_dir.string() + "\n";
  (void)append_boot_log(header);
  install_fatal_handlers();
}

}  // namespace lumaret
