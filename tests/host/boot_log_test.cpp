#include "host/boot_log.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace lumaret;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Death-test children are separate processes: the folder name must not depend on the pid. It
// names the test binary and the test instead, so tests run in parallel (and two build trees
// running this suite at once) never clean up each other's folders.
fs::path base_dir() {
  auto exe = fs::read_symlink("/proc/self/exe").string();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fs::temp_directory_path() /
         ("lumaret-bootlog-" + std::to_string(::getuid()) + "-" + std::to_string(std::hash<std::string>{}(exe)) + "-" +
          (info ? info->name() : "none"));
}

fs::path fresh_dir(const std::string& name) {
  fs::path d = base_dir() / name;
  fs::remove_all(d);
  return d;
}

std::string header_pattern(const fs::path& dir) {
  return "\n=== boot at unix:[0-9]+ ===\n  pid=" + std::to_string(::getpid()) +
         "\n  exe=/[^\n]*boot_log_test\n  cwd=/[^\n]*\n  data_dir=" + dir.string() + "\n";
}

class BootLog : public ::testing::Test {
 protected:
  void SetUp() override { reset_boot_log_for_tests(); }
  void TearDown() override {
    reset_boot_log_for_tests();
    std::error_code ec;
    fs::remove_all(base_dir(), ec);
  }
};

TEST_F(BootLog, FirstStartWritesHeaderThenStampedLines) {
  fs::path dir = fresh_dir("first") / "nested";  // the folder is created on demand
  boot_log("dropped before init");
  init_boot_log(dir);
  boot_log("Database::new succeeded");
  std::string text = slurp(dir / "boot.log");
  std::regex want(header_pattern(dir) + "\\[unix:[0-9]+\\] Database::new succeeded\n");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST_F(BootLog, LaterStartsAppendAnotherHeader) {
  fs::path dir = fresh_dir("twice");
  init_boot_log(dir);
  boot_log("one");
  init_boot_log(dir);
  boot_log("two");
  std::string h = header_pattern(dir);
  std::regex want(h + "\\[unix:[0-9]+\\] one\n" + h + "\\[unix:[0-9]+\\] two\n");
  EXPECT_TRUE(std::regex_match(slurp(dir / "boot.log"), want));
}

TEST_F(BootLog, WritesBeforeInitAreDroppedWithoutError) {
  EXPECT_TRUE(append_boot_log("x").ok());
  boot_log("nothing");
  panic_log_hook("nothing");
  EXPECT_TRUE(boot_log_path().empty());
}

TEST_F(BootLog, PanicRecordAndDescriptionForm) {
  fs::path dir = fresh_dir("panic");
  init_boot_log(dir);
  fs::remove(dir / "boot.log");
  panic_log_hook(panic_description("boom", std::source_location::current()));
  panic_log_hook(panic_description(""));
  std::regex want(
      "PANIC at unix:[0-9]+\npanicked at [^\n]*boot_log_test\\.cpp:[0-9]+:[0-9]+:\nboom\n"
      "PANIC at unix:[0-9]+\npanicked at [^\n]*boot_log_test\\.cpp:[0-9]+:[0-9]+:\n");
  EXPECT_TRUE(std::regex_match(slurp(dir / "boot.log"), want)) << slurp(dir / "boot.log");
}

TEST_F(BootLog, UnwritableDiaryIsIgnored) {
  fs::path dir = fresh_dir("readonly");
  fs::create_directories(dir / "boot.log");  // a folder where the file should be: every open fails
  init_boot_log(dir);
  boot_log("lost");
  EXPECT_FALSE(append_boot_log("x").ok());
}

using BootLogDeathTest = BootLog;

// What a fatal signal did before the diary's handler is what it does after the record: the death tests
// start from the default action (a sanitizer build has its own report there).
void default_fatal_actions() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
}

// The process dies with nothing on standard error and the diary ends with the panic record.
void expect_panic_record(const std::string& name, void (*crash)(), const std::string& message) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fresh_dir("death-" + name);
  EXPECT_DEATH(
      {
        default_fatal_actions();
        init_boot_log(dir);
        fs::remove(dir / "boot.log");
        std::thread([&] { crash(); }).join();
      },
      "^$");
  std::regex want("PANIC at unix:[0-9]+\npanicked at <unknown>:\n" + message + "\n");
  EXPECT_TRUE(std::regex_match(slurp(dir / "boot.log"), want)) << name << ": " << slurp(dir / "boot.log");
}

TEST_F(BootLogDeathTest, UncaughtExceptionLeavesAPanicRecord) {
  expect_panic_record(
      "terminate", [] { throw std::runtime_error("escaped"); }, "escaped");
}

TEST_F(BootLogDeathTest, FatalSignalLeavesAPanicRecord) {
  expect_panic_record(
      "segv", [] { ::raise(SIGSEGV); }, "fatal signal 11 \\(SIGSEGV\\)");
}

// JavaScriptCore installs its own fault handler after ours and calls ours from it. A handler that
// returned would fault again on the same instruction and write a record each time, forever.
struct sigaction g_ours {};
void chaining_handler(int sig, siginfo_t* info, void* ctx) {
  if (g_ours.sa_flags & SA_SIGINFO) {
    g_ours.sa_sigaction(sig, info, ctx);
  } else if (g_ours.sa_handler != SIG_DFL && g_ours.sa_handler != SIG_IGN) {
    g_ours.sa_handler(sig);
  }
}

TEST_F(BootLogDeathTest, AFaultUnderAChainingHandlerWritesOneRecordAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fresh_dir("chained");
  EXPECT_EXIT(
      {
        // A handler that never ends the process would instead run into this alarm.
        ::alarm(20);
        default_fatal_actions();
        init_boot_log(dir);
        fs::remove(dir / "boot.log");
        struct sigaction front {};
        front.sa_sigaction = chaining_handler;
        front.sa_flags = SA_SIGINFO;
        sigemptyset(&front.sa_mask);
        ::sigaction(SIGSEGV, &front, &g_ours);
        // A page that may not be written: a real fault, and no undefined behaviour for a sanitizer to
        // stop at first.
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::thread([page] { *static_cast<volatile int*>(page) = 1; }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::string text = slurp(dir / "boot.log");
  std::regex want("PANIC at unix:[0-9]+\npanicked at <unknown>:\nfatal signal 11 \\(SIGSEGV\\)\n");
  EXPECT_TRUE(std::regex_match(text, want)) << text.substr(0, 400);
}

// Whatever handled a fault before the diary (a crash reporter, a sanitizer) still gets it, after the
// one record.
void exit_42(int) { ::_exit(42); }

TEST_F(BootLogDeathTest, AFaultGoesOnToTheHandlerThatWasThereBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fresh_dir("previous");
  EXPECT_EXIT(
      {
        ::alarm(20);
        default_fatal_actions();
        ::signal(SIGSEGV, exit_42);
        init_boot_log(dir);
        fs::remove(dir / "boot.log");
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::thread([page] { *static_cast<volatile int*>(page) = 1; }).join();
      },
      ::testing::ExitedWithCode(42), "");
  std::regex want("PANIC at unix:[0-9]+\npanicked at <unknown>:\nfatal signal 11 \\(SIGSEGV\\)\n");
  std::string text = slurp(dir / "boot.log");
  EXPECT_TRUE(std::regex_match(text, want)) << text.substr(0, 400);
}

// Recursion the compiler cannot fold into a loop: each frame keeps a buffer it reads back.
[[gnu::noinline]] int overflow_the_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth > 1'000'000) return 0;  // 4 GB of frames: never reached on a thread's stack
  return overflow_the_stack(depth + 1) + frame[0];
}

// A stack overflow runs the handler on the thread's own signal stack; without one the kernel ends
// the process before any record is written. The thread starts without a signal stack (as the GTK
// thread did, a sanitizer's aside) and asks for one, as main does.
TEST_F(BootLogDeathTest, AStackOverflowOnAThreadGivenASignalStackLeavesARecord) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fresh_dir("overflow");
  EXPECT_EXIT(
      {
        ::alarm(20);
        default_fatal_actions();
        init_boot_log(dir);
        fs::remove(dir / "boot.log");
        std::thread([] {
          stack_t off{};
          off.ss_flags = SS_DISABLE;
          ::sigaltstack(&off, nullptr);
          use_signal_stack_on_this_thread();
          overflow_the_stack(0);
        }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::regex want("PANIC at unix:[0-9]+\npanicked at <unknown>:\nfatal signal 11 \\(SIGSEGV\\)\n");
  std::string text = slurp(dir / "boot.log");
  EXPECT_TRUE(std::regex_match(text, want)) << text.substr(0, 400);
}

TEST_F(BootLog, TheDiaryMovesAsideAtItsBound) {
  fs::path dir = fresh_dir("bound");
  init_boot_log(dir);
  std::string line(999, 'x');
  for (int i = 0; i < 3000; ++i) boot_log(line);  // about 3 MB in all
  auto size = [](const fs::path& p) { return fs::exists(p) ? fs::file_size(p) : 0; };
  EXPECT_LE(size(dir / "boot.log"), kBootLogBound);
  EXPECT_GT(size(dir / "boot.log.1"), kBootLogBound - 2000);
  EXPECT_LE(size(dir / "boot.log.1"), kBootLogBound);
  EXPECT_FALSE(fs::exists(dir / "boot.log.2"));
  // The latest line is in the live file, whole.
  std::string text = slurp(dir / "boot.log");
  EXPECT_EQ(text.substr(text.size() - 1000), line + "\n");
}

TEST_F(BootLogDeathTest, FatalPanicExitsWith101) {
  fs::path dir = fresh_dir("fatal");
  EXPECT_EXIT(
      {
        init_boot_log(dir);
        fatal_panic("open_in_memory must succeed");
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_NE(slurp(dir / "boot.log").find(":\nopen_in_memory must succeed\n"), std::string::npos);
}

}  // namespace
