#pragma once
// Process entry and the application's start-up, without any GUI toolkit. The desktop shell's main()
// and the headless bridge both go through here:
//
//   if (auto code = handle_conversion_child(argc, argv)) return *code;
//   auto app = start_app({.shell_name = "gtk", .platform = &platform});
//   if (!app) return 0;                              // lock poisoned during start-up
//   ... shell registers dispatch_invoke with app->state ...
//   auto st = run_setup_hooks(*app, platform, setup);  // from the shell's setup step
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "framework/command.h"
#include "framework/hooks.h"
#include "framework/platform.h"
#include "framework/runtime.h"
#include "framework/startup_info.h"
#include "store/database.h"

namespace lumaret {

// Checked first by main(): when the process is a conversion child, does the child's work and
// answers its exit status; otherwise nullopt and the application starts.
std::optional<int> handle_conversion_child(int argc, char** argv);

// True when the path, with A-Z lower-cased, ends in one of the document extensions the editor opens.
bool is_openable_document(std::string_view path);

struct StartupOptions {
  // Begins the diary line "{shell_name} run() invoked (...)".
  std::string shell_name = "gtk";
  // The database file; by default db_path(). The data folder is the folder that holds it.
  std::optional<std::filesystem::path> db_file;
  Platform* platform = nullptr;
  unsigned worker_threads = 0;  // 0: one per hardware thread
  std::chrono::seconds sync_interval{1800};
};

// The periodic sync thread, once started: stopped and joined by stop_app.
struct PeriodicThread;

struct App {
  std::filesystem::path data_dir;
  std::filesystem::path db_file;
  std::unique_ptr<Database> db;
  bool in_memory_fallback = false;
  bool periodic_sync_started = false;
  std::unique_ptr<PeriodicThread> periodic_sync;
  // The shell's application-data folder, once the setup step has recorded it (first value kept).
  std::optional<std::filesystem::path> app_data_dir;
  std::unique_ptr<Runtime> runtime;
  PendingMdPath pending_md;
  // Handed to dispatch_invoke; pending_md is registered only by the setup step.
  AppState state;

  App();
  ~App();  // stop_app without a limit, when the quit path did not run it
};

// Steps of the start-up up to (not including) the shell: data folder, boot diary, database with the
// in-memory fallback and "startup-error.log", archive sweep, periodic sync thread, legacy avatars.
// nullptr when the Database lock was found poisoned: the process should end without a window.
std::unique_ptr<App> start_app(const StartupOptions& opts);

// The quit: ends every thread that holds a connection, then closes the shared connection last, so
// that SQLite merges the WAL into dev.db and removes the -wal and -shm files. In order: the periodic
// sync thread is asked to return (it wakes from its wait at once; a pass in flight ends first); the
// task runtime drops the reminder timers and queued work and lets running work (asynchronous
// commands, blocking jobs with connections of their own) finish; the periodic thread is joined; the
// shared Database is checkpointed and closed. Each wait ends at `deadline`. False when something
// still ran then: the caller ends the process without destroying the App, whose parts that work
// still uses (the WAL is then merged and emptied, but stays).
bool stop_app(App& app, std::chrono::steady_clock::time_point deadline);

struct SetupOptions {
  // The shell's application-data folder, when it could name one; recorded first (the first value
  // recorded is kept).
  std::optional<std::filesystem::path> app_data_dir;
  // The process's arguments, program path first; the first document among them becomes the pending
  // document.
  std::vector<std::string> argv;
  // Registers the shell's facilities (shortcut, notifications, opener, dialogs, file system) once the
  // pending document is recorded; an error ends the setup step.
  std::function<Status()> register_facilities;
  // Builds the tray, with the Database lock held, between the keep-in-touch pass and the automatic
  // interaction log; an error ends the setup step.
  std::function<Status()> build_tray;
};

// The setup step in its fixed order: data folder, installation id, pending document, PendingMdPath
// registration, facilities, reminder catch-up, then under the Database lock keep-in-touch, tray and
// the automatic interaction log. An error is fatal to the shell ("Failed to setup app: {}").
Status run_setup_hooks(App& app, Platform& platform, const SetupOptions& opts = {});

}  // namespace lumaret
