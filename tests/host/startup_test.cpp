/*
 * Runs the application's start, setup step and quit on a real data folder with a headless
 * platform, then reads the App, the boot diary, startup-error.log and captured stderr to see which
 * path was taken. Hooks registered here answer from file globals, so a test steers a job by
 * setting its global before the step that runs it, and several of them note their turn in g_trace.
 * Those globals and the process-wide start-up and diary state outlive a test, so the fixture
 * resets them around each one. The last tests check that stop_app leaves the write-ahead log
 * merged into the database file, even when a job will not end in time.
 */
#include "host/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "framework/hooks.h"
#include "host/boot_log.h"
#include "host/dispatcher.h"
#include "support/headless_platform.h"
#include "support/scratch_dir.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;
using namespace lumaret;

namespace {

// Runs `f` and returns what it wrote to stderr meanwhile.
template <class F>
std::string stderr_of(F&& f) {
  ::testing::internal::CaptureStderr();
  // gtest allows one stderr capture at a time, so f must not call stderr_of itself.
  f();
  return ::testing::internal::GetCapturedStderr();
}

// Start-up jobs as later subsystems would register them; each test sets what they answer.
std::atomic<int> g_sync_runs{0};
// Zero stands for a job that found nothing to do, a positive number for the items it handled, and
// an error for a failed job.
Result<int64_t> g_sweep_answer = int64_t{0};
Result<int64_t> g_kit_answer = int64_t{0};
Result<int64_t> g_autolog_answer = int64_t{0};
// The install-id, catch-up, keep-in-touch and auto-log hooks add to this, as do the facility and
// tray callbacks of the setup test. The sweep and sync hooks stay out of it.
std::vector<std::string> g_trace;

LUMARET_STARTUP_HOOK(ArchiveSweep, test_sweep) { return g_sweep_answer; }
// Returns at once instead of looping. The counter is atomic because the test polls it while the
// hook may be running on another thread.
LUMARET_STARTUP_HOOK(PeriodicSync, test_sync_loop) {
  ++g_sync_runs;
  return int64_t{0};
}
LUMARET_STARTUP_HOOK(InstallId, test_install_id) {
  g_trace.push_back("install_id");
  return int64_t{0};
}
LUMARET_STARTUP_HOOK(ReminderCatchUp, test_catch_up) {
  g_trace.push_back("catch_up");
  return int64_t{0};
}
LUMARET_STARTUP_HOOK(KeepInTouch, test_kit) {
  // Records whether the caller passed a connection, which is how the tests see that this job runs
  // inside the locked section.
  g_trace.push_back(ctx.conn ? "keep_in_touch(locked)" : "keep_in_touch");
  return g_kit_answer;
}
LUMARET_STARTUP_HOOK(AutoLog, test_autolog) {
  g_trace.push_back("auto_log(" + std::to_string(ctx.window_seconds) + ")");
  return g_autolog_answer;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(ConversionSwitch, OnlyTheFirstExactSwitchWithAFollowerCounts) {
  using V = std::vector<std::string>;
  // The word after the first exact match is taken as it stands. In the fourth row the match is at
  // index 2, so the path is the second copy of the switch at index 3, and "y" is not considered. A
  // different case or an "=" form is no match.
  struct Case {
    V args;
    std::optional<std::string> want;
  } cases[] = {
      {{"lumaret", "--md-convert-sidecar", "a.docx", "b.pdf"}, "a.docx"},
      {{"lumaret", "--md-convert-sidecar"}, std::nullopt},
      {{"lumaret", "--MD-CONVERT-SIDECAR", "x.pdf"}, std::nullopt},
      {{"lumaret", "x.md", "--md-convert-sidecar", "--md-convert-sidecar", "y"}, "--md-convert-sidecar"},
      {{"--md-convert-sidecar", "z.pdf"}, "z.pdf"},  // the program path is walked too
      {{"lumaret", "--md-convert-sidecar=x.pdf"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(conversion_child_path(c.args), c.want) << ::testing::PrintToString(c.args);
}

// The child itself (which ends the process) is exercised through the lean executable in the
// converter's tests; here only that it is built in and that a bare switch starts the application.
TEST(ConversionSwitch, ChildIsBuiltInAndABareSwitchIsNoChild) {
  EXPECT_NE(conversion_child(), nullptr);
  // With no word after the switch there is no path to convert, so the handler returns empty and
  // start-up would carry on.
  const char* plain[] = {"lumaret", "--md-convert-sidecar"};
  EXPECT_FALSE(handle_conversion_child(2, const_cast<char**>(plain)).has_value());
}

TEST(OpenableDocument, ByLowerCasedEnding) {
  // Only the last ending counts, so notes.md.bak fails, and a bare ".md" passes. Folding covers
  // plain ASCII letters: the full-width ＭＤ is not taken for md, and a trailing space is part of
  // the ending.
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      // clang-format off
      {"C:\\Notes\\Plan.MD", true}, {"report.HTM", true}, {"slides.pptx", true}, {"a.markdown", true},
      {"t.TXT", true},              {"d.docx", true},     {"p.pdf", true},     {"s.xlsx", true},
      {"x.html", true},             {".md", true},        {"x.doc", false},    {"notes.md.bak", false},
      {"archive.tar.gz", false},    {"", false},          {"md", false},       {"/home/u/dir", false},
      {"x.md ", false},             {"x.ＭＤ", false},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_document(c.path), c.want) << c.path;
}

// Gives each test an App on a data folder that does not exist yet. app_ is declared last and so
// destroyed first, before the platform it was given and the folder its database lies in.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The app's own sync loop runs until the quit: this file's hook stands in for it.
    HookTable::global().remove(HookPhase::PeriodicSync, "periodic_sync");
    reset_startup_state_for_tests();
    reset_boot_log_for_tests();
    g_sync_runs = 0;
    g_sweep_answer = int64_t{0};
    g_kit_answer = int64_t{0};
    g_autolog_answer = int64_t{0};
    g_trace.clear();
  }
  void TearDown() override {
    // The app goes before the diary and start-up state are reset, so its shutdown still finds them
    // as it left them.
    app_.reset();
    reset_boot_log_for_tests();
    reset_startup_state_for_tests();
  }
  // Start-up work such as the archive sweep runs inside start_app, so the answer globals and any
  // prepared files must be in place before this call.
  std::unique_ptr<App> start() {
    StartupOptions o;
    o.db_file = dir_ / "dev.db";
    o.platform = &platform_;
    o.worker_threads = 2;
    return start_app(o);
  }
  // Needs a started app_ and waits without a time limit, so a command that does not answer hangs
  // the test.
  Reply call(const std::string& name, std::string_view body) {
    std::promise<Reply> p;
    invoke_command(app_->state, name, parse_invoke_args(body), [&](Reply r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }
  // The diary's messages, stamps stripped, header lines left out.
  std::vector<std::string> diary() {
    std::vector<std::string> out;
    std::istringstream in(slurp(dir_ / "boot.log"));
    for (std::string line; std::getline(in, line);) {
      // Cuts at the first "] ", which ends the stamp: "[unix:5] [archive] sweep" becomes
      // "[archive] sweep", with the message's own brackets kept. Lines without a stamp are
      // skipped, so a message of several lines would keep its first one only.
      if (line.rfind("[unix:", 0) == 0) out.push_back(line.substr(line.find("] ") + 2));
    }
    return out;
  }
  static bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  // The data folder itself is left for start-up to create.
  testing_support::ScratchDir scratch_{"startup"};
  // Initialised from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_ / "data";
  HeadlessPlatform platform_;
  std::unique_ptr<App> app_;
};

TEST_F(Startup, FirstStartOpensTheFileAndStartsSync) {
  std::string err = stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  EXPECT_FALSE(app_->in_memory_fallback);
  EXPECT_TRUE(app_->periodic_sync_started);
  auto d = diary();
  ASSERT_GE(d.size(), 4u);
  // The first two entries are checked by position because their order matters; the later ones are
  // only looked up.
  EXPECT_EQ(d[0], "gtk run() invoked (db_path=" + (dir_ / "dev.db").string() + ", data_dir=" + dir_.string() + ")");
  EXPECT_EQ(d[1], "Database::new succeeded");
  EXPECT_TRUE(has(d, "[archive] sweep: nothing to archive"));
  EXPECT_TRUE(has(d, "[sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked"));
  // A sweep with nothing to do goes to the diary alone; the next test shows that counts and
  // failures reach stderr too.
  EXPECT_EQ(err.find("[archive]"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "startup-error.log"));
  EXPECT_EQ(call("get_startup_info", "{}").body, R"({"server_ready":true,"error":null,"periodic_sync":true})");
  // Waits up to 200 times 5 ms, about a second, for the sync hook to run on its own thread.
  for (int i = 0; i < 200 && g_sync_runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(g_sync_runs, 1);
}

TEST_F(Startup, SweepCountsAndErrorsAreReported) {
  struct Case {
    Result<int64_t> answer;
    std::string line;
    bool on_stderr;
  } cases[] = {
      {int64_t{3}, "[archive] sweep archived 3 items at startup", true},
      {make_error(ErrorKind::failed, "no such table: Event"), "[archive] sweep failed: no such table: Event", true},
  };
  for (auto& c : cases) {
    // Dropping the diary state and the folder makes every case a first start, so a line found
    // below cannot come from the case before.
    reset_boot_log_for_tests();
    fs::remove_all(dir_);
    g_sweep_answer = c.answer;
    std::string err = stderr_of([&] { app_ = start(); });
    ASSERT_TRUE(app_);
    EXPECT_TRUE(has(diary(), c.line)) << c.line;
    EXPECT_NE(err.find(c.line + "\n"), std::string::npos) << err;
    // Closes the database before the next round deletes the folder under it.
    app_.reset();
  }
}

TEST_F(Startup, UnopenableFileFallsBackToMemoryWithoutSync) {
  fs::create_directories(dir_);
  // The file has content but no SQLite header, so the engine rejects it as not a database instead
  // of treating it as a new, empty one.
  std::ofstream(dir_ / "dev.db") << "this is not a database, just some text that is long enough......"
                                    "................................................................";
  std::string err = stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  EXPECT_TRUE(app_->in_memory_fallback);
  EXPECT_FALSE(app_->periodic_sync_started);
  const std::string msg = "Failed to initialize database: file is not a database";
  // The file holds the bare message, while stderr adds the "[lumaret] " prefix and a line break.
  EXPECT_EQ(slurp(dir_ / "startup-error.log"), msg);
  EXPECT_NE(err.find("[lumaret] " + msg + "\n"), std::string::npos) << err;
  auto d = diary();
  EXPECT_TRUE(has(d, msg));
  EXPECT_TRUE(has(d, "Falling back to in-memory database"));
  EXPECT_FALSE(has(d, "Database::new succeeded"));
  EXPECT_EQ(call("get_startup_info", "{}").body,
            R"({"server_ready":false,"error":")" + msg + R"(","periodic_sync":false})");
  // Gives a sync thread started by mistake time to show itself in the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g_sync_runs, 0);
  // record commands fail with the engine's text instead of crashing
  Reply r = call("get_local_user", "{}");
  EXPECT_FALSE(r.ok);
}

TEST_F(Startup, StartupErrorFileReplacesAnOlderOne) {
  fs::create_directories(dir_);
  // Longer than the new message and made of a letter that message lacks, so any leftover from the
  // old file would show up in the search for 'x'.
  std::ofstream(dir_ / "startup-error.log") << std::string(500, 'x') << "\n";
  fs::create_directories(dir_ / "dev.db");  // a folder cannot be opened as the database
  stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  std::string text = slurp(dir_ / "startup-error.log");
  EXPECT_EQ(text.rfind("Failed to initialize database: ", 0), 0u) << text;
  EXPECT_EQ(text.find('x'), std::string::npos);
  EXPECT_NE(text.back(), '\n');
}

TEST_F(Startup, AFullDiskSaysOnStandardErrorThatTheErrorFileCouldNotBeWritten) {
  // Mounts a 256 KB disk on the data folder so that it can be filled without touching the real
  // one.
  testing_support::SmallDisk disk(dir_, "256k");
  ASSERT_TRUE(disk.mounted()) << "needs a tmpfs of its own (mounting needs root)";
  // Written before the disk is filled, so the bad database is there in full and the start fails on
  // its content, not on the lack of space.
  std::ofstream(dir_ / "dev.db") << std::string(4096, 'j');
  ASSERT_TRUE(disk.fill());
  std::string err = stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  EXPECT_TRUE(app_->in_memory_fallback);
  EXPECT_NE(err.find("[lumaret] could not write startup-error.log: No space left on device\n"), std::string::npos)
      << err;
  // Failing to write the error file must not hide the error itself: both lines are expected on
  // stderr.
  EXPECT_NE(err.find("[lumaret] Failed to initialize database: file is not a database\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "startup-error.log"));
}

TEST_F(Startup, DataFolderAndItsFilesAreOwnerOnly) {
  // Keeps the permission bits and drops the file type. A path that cannot be read gives 0, which
  // matches none of the expected modes.
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  // An existing folder loses the group and other bits and gains nothing.
  struct Case {
    // The result is before & 0700. For 0755 that is 0700; for 0555 it is 0500, as the owner's
    // missing write bit is not added.
    unsigned before, after;
  } cases[] = {{0755, 0700}, {0750, 0700}, {0711, 0700}, {0700, 0700}, {0770, 0700}, {0555, 0500}};
  for (const auto& c : cases) {
    reset_boot_log_for_tests();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::chmod(dir_.c_str(), c.before);
    stderr_of([&] { app_ = start(); });
    EXPECT_EQ(mode_of(dir_), c.after) << std::oct << c.before;
    // The mode is then put back to 0700, because a folder left at 0500 could not be emptied by its
    // owner in the next round.
    app_.reset();
    ::chmod(dir_.c_str(), 0700);
  }
  // A new folder, the diary and the error file are created owner-only.
  reset_boot_log_for_tests();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
  // A bad database makes start-up write startup-error.log, so both files exist for the mode
  // checks.
  std::ofstream(dir_ / "dev.db") << std::string(4096, 'j');
  fs::remove(dir_ / "boot.log");
  stderr_of([&] { app_ = start(); });
  EXPECT_EQ(mode_of(dir_ / "boot.log"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "startup-error.log"), 0600u);
  app_.reset();
  reset_boot_log_for_tests();
  // This time the folder is absent, so its mode comes from start-up creating it and not from
  // tightening an existing one.
  fs::remove_all(dir_);
  stderr_of([&] { app_ = start(); });
  EXPECT_EQ(mode_of(dir_), 0700u);
}

TEST_F(Startup, SetupStepRunsInOrderAndParksTheFirstDocument) {
  app_ = start();
  ASSERT_TRUE(app_);
  g_kit_answer = int64_t{2};
  g_autolog_answer = int64_t{1};
  SetupOptions s;
  // The folder has no openable ending and is passed over, Plan.docx is the first match, and
  // Notes.md after it is ignored.
  s.argv = {"lumaret", "/tmp/dir", "Plan.docx", "Notes.md"};
  s.register_facilities = [] {
    g_trace.push_back("facilities");
    return ok_status();
  };
  s.build_tray = [this] {
    g_trace.push_back(app_->db->poisoned() ? "tray(poisoned)" : "tray");
    return ok_status();
  };
  Status st;
  std::string err = stderr_of([&] { st = run_setup_hooks(*app_, platform_, s); });
  ASSERT_TRUE(st.ok()) << st.error_text();
  // The install id comes before the facilities, and the tray is built between the two contact
  // jobs. The 604800 is the window in seconds: 7 * 24 * 3600, or seven days.
  std::vector<std::string> want = {"install_id", "facilities",      "catch_up", "keep_in_touch(locked)",
                                   "tray",       "auto_log(604800)"};
  EXPECT_EQ(g_trace, want);
  EXPECT_TRUE(has(diary(), "[cold-start] pending md argv: Plan.docx"));
  // Commands reach the parked document through this pointer, so it must refer to the App's own
  // member and not to a copy.
  ASSERT_EQ(app_->state.pending_md, &app_->pending_md);
  EXPECT_EQ(app_->pending_md.path, std::optional<std::string>("Plan.docx"));
  EXPECT_NE(err.find("[startup] keep_in_touch: re-scheduled 2 reminders\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[startup] auto_log: moved 1 last-contact times forward\n"), std::string::npos) << err;
}

TEST_F(Startup, SetupStepFailuresAndPoisonedLock) {
  app_ = start();
  ASSERT_TRUE(app_);
  // a facility that fails ends the step before any job runs
  SetupOptions s;
  s.argv = {"lumaret", "folder"};
  s.register_facilities = [] { return Status(make_error(ErrorKind::failed, "shortcut taken")); };
  Status st = run_setup_hooks(*app_, platform_, s);
  EXPECT_EQ(st.error_text(), "shortcut taken");
  // The install id had already run when the facility failed, and the jobs after it did not.
  EXPECT_EQ(g_trace, std::vector<std::string>{"install_id"});
  EXPECT_FALSE(app_->pending_md.path.has_value());

  // job failures are reported and the step goes on; a tray failure ends it
  g_trace.clear();
  g_kit_answer = make_error(ErrorKind::failed, "no such table: Contact");
  g_autolog_answer = make_error(ErrorKind::failed, "no such table: Event");
  s.register_facilities = nullptr;
  s.build_tray = [] { return Status(make_error(ErrorKind::failed, "tray failed")); };
  std::string err = stderr_of([&] { st = run_setup_hooks(*app_, platform_, s); });
  EXPECT_EQ(st.error_text(), "tray failed");
  EXPECT_NE(err.find("[startup] keep_in_touch::schedule_all failed: no such table: Contact\n"), std::string::npos);
  // The tray failure ends the step before the auto-log job, so the error set for that job is not
  // asked for in this run.
  EXPECT_EQ(g_trace.back(), "keep_in_touch(locked)");

  // a poisoned lock skips the tray and the log, and the step still succeeds
  g_trace.clear();
  bool tray = false;
  s.build_tray = [&] {
    tray = true;
    return ok_status();
  };
  // Poisons the lock directly. The keep-in-touch error is still set, but the message below names
  // the lock, as the job cannot run without it.
  app_->db->poison_for_tests();
  err = stderr_of([&] { st = run_setup_hooks(*app_, platform_, s); });
  EXPECT_TRUE(st.ok());
  EXPECT_FALSE(tray);
  EXPECT_NE(err.find("[startup] keep_in_touch: db lock poisoned: poisoned lock: another task failed inside\n"),
            std::string::npos)
      << err;
}

TEST_F(Startup, ATrayThatThrowsFailsTheSetupStep) {
  app_ = start();
  ASSERT_TRUE(app_);
  SetupOptions s;
  s.build_tray = []() -> Status { throw std::runtime_error("no tray host"); };
  Status st = run_setup_hooks(*app_, platform_, s);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error_text(), "command panicked: no tray host");
  // The throw becomes an error status instead of leaving run_setup_hooks, but it passed through
  // the locked section on the way, so the database is poisoned just as by a throwing command.
  EXPECT_TRUE(app_->db->poisoned());
}

}  // namespace

// The quit ends every thread that holds a connection (the periodic sync thread's own included),
// then closes the shared connection: SQLite merges the WAL into dev.db and removes it.
TEST_F(Startup, QuitStopsTheThreadsThenMergesAndRemovesTheWal) {
  (void)stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  ASSERT_TRUE(app_->periodic_sync_started);
  ASSERT_TRUE(call("upsert_setting", R"({"user_id":"local-default","key":"quit","value":"merged"})").ok);
  fs::path wal = dir_ / "dev.db-wal";
  // Shows that the setting is still in the log before the quit; with an empty log the checks below
  // would prove nothing about merging.
  ASSERT_GT(fs::file_size(wal), 0u);

  // The limit is a point in time, not a duration. True means that all threads ended before it.
  EXPECT_TRUE(stop_app(*app_, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_FALSE(fs::exists(wal));
  EXPECT_FALSE(fs::exists(dir_ / "dev.db-shm"));
  // With immutable=1 SQLite reads the main file alone and ignores any log, so the row can only be
  // found if it was merged into dev.db.
  auto plain = sql::Connection::open("file:" + (dir_ / "dev.db").string() + "?mode=ro&immutable=1",
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain->query_int("SELECT COUNT(*) FROM Setting WHERE key = 'quit' AND value = 'merged'"), 1);
  // The App object still exists after stop_app, so a late command gets an error reply and does not
  // touch a closed connection.
  Reply later = call("list_settings", R"({"user_id":"local-default"})");
  EXPECT_FALSE(later.ok);
  EXPECT_EQ(later.body, "database closed: the application is quitting");
}

// A job that does not finish in time is left behind (the process then ends without waiting for
// it), and the WAL is still merged and emptied although the job's own connection keeps it.
TEST_F(Startup, AQuitThatCannotWaitForAJobStillEmptiesTheWal) {
  (void)stderr_of([&] { app_ = start(); });
  ASSERT_TRUE(app_);
  ASSERT_TRUE(call("upsert_setting", R"({"user_id":"local-default","key":"quit","value":"merged"})").ok);
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The shared future is captured by value, so the job keeps its own copy to wait on while the
  // test moves on.
  app_->runtime->spawn_blocking([&, released] {
    // This second connection stays open across the quit, which keeps SQLite from deleting the log
    // when the shared connection closes.
    auto own = open_sync_database_at(dir_ / "dev.db");
    (void)own->query_int("SELECT COUNT(*) FROM Setting");
    holding.set_value();
    released.wait();
  });
  // The quit must not begin before the job has its connection open, or there would be nothing to
  // wait for.
  holding.get_future().wait();

  EXPECT_FALSE(stop_app(*app_, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
  std::error_code ec;
  // The log has to exist and be empty. For a missing file this overload returns the largest value
  // of its type, not 0, so the check would fail.
  EXPECT_EQ(fs::file_size(dir_ / "dev.db-wal", ec), 0u);
  auto plain = sql::Connection::open("file:" + (dir_ / "dev.db").string() + "?mode=ro&immutable=1",
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain->query_int("SELECT COUNT(*) FROM Setting WHERE key = 'quit' AND value = 'merged'"), 1);
  // Released only after the checks: an earlier release would let the job close its connection and
  // end, and the case under test would be gone.
  release.set_value();
}
