#include "host/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/err_line.h"
#include "core/fd_io.h"
#include "core/json_writer.h"
#include "framework/hooks.h"
#include "host/boot_log.h"

namespace lumaret {

namespace fs = std::filesystem;

namespace {

// Runs the hooks of one phase under the Database lock. An exception escaping a hook poisons the
// lock inside Database::with; it is recorded like any other panic.
template <class Body>
Status locked(Database& db, Body&& body) {
  bool was = db.poisoned();
  Status st = db.with([&](sql::Connection& c) -> Status {
    body(c);
    return ok_status();
  });
  if (!was && db.poisoned()) panic_log_hook(panic_description(st.ok() ? "" : st.error_text()));
  return st;
}

Result<int64_t> run_hook(const HookRow& row, HookContext& ctx) {
  try {
    return row.fn(ctx);
  } catch (const std::exception& e) {
    panic_log_hook(panic_description(std::string("hook ") + row.name + ": " + e.what()));
    return make_error(ErrorKind::failed, std::string("hook ") + row.name + " failed: " + e.what());
  } catch (...) {
    panic_log_hook(panic_description("hook " + row.name));
    return make_error(ErrorKind::failed, "hook " + row.name + " failed");
  }
}

// The whole text or an error naming why not (a full disk shows here, not as an empty file).
Status write_private_file(const fs::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(ErrorKind::io, std::strerror(errno));
  if (int err = write_all(fd, text); err != 0) {
    ::close(fd);
    ::unlink(path.c_str());  // an empty or cut file would say less than nothing
    return make_error(ErrorKind::io, std::strerror(err));
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return make_error(ErrorKind::io, std::strerror(err));
  }
  return ok_status();
}

}  // namespace

struct PeriodicThread {
  // Shared with the thread, which may outlive this object when a quit gives up on it.
  struct Shared {
    StopSignal stop;
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::thread thread;

  bool join_until(std::chrono::steady_clock::time_point deadline) {
    if (!thread.joinable()) return true;
    {
      std::unique_lock lk(shared->mu);
      auto done = [&] { return shared->done; };
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        shared->cv.wait(lk, done);
      } else if (!shared->cv.wait_until(lk, deadline, done)) {
        return false;
      }
    }
    thread.join();
    return true;
  }
  ~PeriodicThread() {
    if (thread.joinable()) thread.detach();
  }
};

namespace {

std::unique_ptr<PeriodicThread> spawn_periodic_sync(const fs::path& db_file, std::chrono::seconds interval) {
  auto p = std::make_unique<PeriodicThread>();
  try {
    p->thread = std::thread([shared = p->shared, db_file, interval] {
      AppState none;
      HookContext ctx{none};
      ctx.db_path = db_file;
      ctx.data_dir = db_file.parent_path();
      ctx.interval = interval;
      ctx.stop = &shared->stop;
      for (const HookRow* row : HookTable::global().of(HookPhase::PeriodicSync)) {
        if (shared->stop.requested()) break;
        auto r = run_hook(*row, ctx);
        if (!r.ok()) err_line("[sync] periodic sync ended: " + r.error_text());
      }
      std::lock_guard lk(shared->mu);
      shared->done = true;
      shared->cv.notify_all();
    });
  } catch (const std::system_error&) {
    fatal_panic("failed to spawn thread");
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------- process entry

std::optional<int> handle_conversion_child(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto path = conversion_child_path(args);
  if (!path) return std::nullopt;
  if (auto child = conversion_child()) return child(*path);
  err_line("[convert] document conversion is not built into this program; cannot convert " + *path);
  return 2;
}

bool is_openable_document(std::string_view path) {
  std::string low(path);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::string_view kExt[] = {".md",   ".markdown", ".txt",  ".docx", ".pdf",
                                              ".html", ".htm",      ".xlsx", ".pptx"};
  for (auto e : kExt)
    if (low.size() >= e.size() && low.compare(low.size() - e.size(), e.size(), e) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- start-up

App::App() = default;

App::~App() { (void)stop_app(*this, std::chrono::steady_clock::time_point::max()); }

bool stop_app(App& app, std::chrono::steady_clock::time_point deadline) {
  bool all = true;
  if (app.periodic_sync) app.periodic_sync->shared->stop.request();
  if (app.runtime) all = app.runtime->shutdown_until(deadline) && all;
  if (app.periodic_sync) all = app.periodic_sync->join_until(deadline) && all;
  if (app.db) all = app.db->close_until(deadline) && all;
  return all;
}

std::unique_ptr<App> start_app(const StartupOptions& o) {
  auto app = std::make_unique<App>();
  app->runtime = std::make_unique<Runtime>(o.worker_threads);

  // The data folder.
  app->db_file = o.db_file ? *o.db_file : db_path();
  app->data_dir = app->db_file.has_parent_path() ? app->db_file.parent_path() : fs::path(".");
  make_private_dir(app->data_dir);
  // The boot diary.
  init_boot_log(app->data_dir);
  boot_log(o.shell_name + " run() invoked (db_path=" + app->db_file.string() + ", data_dir=" + app->data_dir.string() +
           ")");

  // The database, falling back to memory.
  auto db = Database::open_at(app->db_file);
  if (db.ok()) {
    app->db = std::move(db).value();
    boot_log("Database::new succeeded");
    if (const char* why = app->db->degraded_reason()) {
      std::string m = std::string("[startup] database opened for reading only (") + why + "): changes will fail";
      boot_log(m);
      err_line(m);
    }
  } else {
    std::string msg = "Failed to initialize database: " + db.error_text();
    // Written before the diary line: on a nearly full disk the diary would take the last bytes.
    make_private_dir(app->data_dir);
    if (auto w = write_private_file(app->data_dir / "startup-error.log", msg); !w.ok())
      err_line("[lumaret] could not write startup-error.log: " + w.error_text());
    boot_log(msg);
    err_line("[lumaret] " + msg);
    set_startup_error(msg);
    boot_log("Falling back to in-memory database");
    auto mem = Database::open_in_memory();
    if (!mem.ok()) fatal_panic("open_in_memory must succeed");
    app->db = std::move(mem).value();
    app->in_memory_fallback = true;
  }

  app->state.db = app->db.get();
  app->state.platform = o.platform;
  app->state.runtime = app->runtime.get();
  Database& dbr = *app->db;
  auto& hooks = HookTable::global();

  auto context = [&](sql::Connection* c) {
    HookContext ctx{app->state};
    ctx.conn = c;
    ctx.data_dir = app->data_dir;
    ctx.db_path = app->db_file;
    ctx.now = clock::now();
    ctx.interval = o.sync_interval;
    return ctx;
  };

  // The archive sweep.
  if (dbr.poisoned()) {
    boot_log(std::string("sweep: lock failed: ") + kPoisonedLock);
    return nullptr;
  }
  (void)locked(dbr, [&](sql::Connection& c) {
    for (const HookRow* row : hooks.of(HookPhase::ArchiveSweep)) {
      HookContext ctx = context(&c);
      auto n = run_hook(*row, ctx);
      if (!n.ok()) {
        std::string m = "[archive] sweep failed: " + n.error_text();
        boot_log(m);
        err_line(m);
      } else if (*n == 0) {
        boot_log("[archive] sweep: nothing to archive");
      } else {
        std::string m = "[archive] sweep archived " + std::to_string(*n) + " items at startup";
        boot_log(m);
        err_line(m);
      }
    }
  });

  // The periodic sync.
  if (dbr.poisoned()) {
    boot_log(std::string("sync: lock failed: ") + kPoisonedLock);
    return nullptr;
  }
  (void)locked(dbr, [&](sql::Connection& c) {
    bool linked = false;
    for (const HookRow* row : hooks.of(HookPhase::SyncIsLinked)) {
      HookContext ctx = context(&c);
      auto r = run_hook(*row, ctx);
      if (r.ok() && *r > 0) linked = true;
    }
    if (linked) {
      boot_log("[sync] cloud sync linked \xE2\x80\x94 spawning periodic sync");
    } else {
      boot_log("[sync] not linked \xE2\x80\x94 periodic sync will idle-poll is_linked");
    }
    // A database that fell back to memory means the file could not be opened or set up: a sync
    // thread would open that same half-set-up file on its own connection and write to it.
    if (app->in_memory_fallback) {
      std::string m = "[sync] database fell back to memory \xE2\x80\x94 periodic sync not started";
      boot_log(m);
      err_line(m);
    } else if (hooks.has(HookPhase::PeriodicSync)) {
      app->periodic_sync = spawn_periodic_sync(o.db_file ? *o.db_file : db_path(), o.sync_interval);
      app->periodic_sync_started = true;
    }
  });
  if (dbr.poisoned()) {
    boot_log(std::string("sync: lock failed: ") + kPoisonedLock);
    return nullptr;
  }
  set_periodic_sync_started(app->periodic_sync_started);

  // Avatars an older release kept in its own folder are copied into the data folder: silent
  // whatever happens.
  for (const HookRow* row : hooks.of(HookPhase::AvatarCopy)) {
    HookContext ctx = context(nullptr);
    (void)run_hook(*row, ctx);
  }
  return app;
}

// ---------------------------------------------------------------- setup step

Status run_setup_hooks(App& app, Platform& platform, const SetupOptions& opts) {
  auto& hooks = HookTable::global();
  if (!app.state.platform) app.state.platform = &platform;
  auto context = [&](sql::Connection* c) {
    HookContext ctx{app.state};
    ctx.conn = c;
    ctx.data_dir = app.data_dir;
    ctx.db_path = app.db_file;
    ctx.now = clock::now();
    ctx.window_seconds = 604800;
    return ctx;
  };

  // The application-data folder (the first value is kept).
  if (opts.app_data_dir && !app.app_data_dir) app.app_data_dir = opts.app_data_dir;

  // The installation id.
  for (const HookRow* row : hooks.of(HookPhase::InstallId)) {
    HookContext ctx = context(nullptr);
    auto r = run_hook(*row, ctx);
    if (!r.ok()) err_line("[startup] install id: " + r.error_text());
  }

  // The pending document: the first openable document among the arguments.
  std::optional<std::string> pending;
  for (size_t i = 1; i < opts.argv.size(); ++i) {
    if (is_openable_document(opts.argv[i])) {
      pending = opts.argv[i];
      boot_log("[cold-start] pending md argv: " + *pending);
      break;
    }
  }
  {
    std::lock_guard lk(app.pending_md.mu);
    app.pending_md.path = pending;
  }
  app.state.pending_md = &app.pending_md;

  // The shell's facilities.
  if (opts.register_facilities) LUMARET_TRY(opts.register_facilities());

  // Reminder notifications that fell due while the app was closed (they take the lock themselves).
  for (const HookRow* row : hooks.of(HookPhase::ReminderCatchUp)) {
    HookContext ctx = context(nullptr);
    (void)run_hook(*row, ctx);
  }

  // Under one hold of the Database lock: keep-in-touch, the tray, the automatic interaction log.
  Database& db = *app.db;
  auto poisoned_line = [] { err_line(std::string("[startup] keep_in_touch: db lock poisoned: ") + kPoisonedLock); };
  if (db.poisoned()) {
    poisoned_line();
    return ok_status();
  }
  std::optional<Error> tray_error;
  bool ran = false;
  Status st = locked(db, [&](sql::Connection& c) {
    ran = true;
    for (const HookRow* row : hooks.of(HookPhase::KeepInTouch)) {
      HookContext ctx = context(&c);
      auto n = run_hook(*row, ctx);
      if (!n.ok()) {
        err_line("[startup] keep_in_touch::schedule_all failed: " + n.error_text());
      } else if (*n > 0) {
        err_line("[startup] keep_in_touch: re-scheduled " + std::to_string(*n) + " reminders");
      }
    }
    if (opts.build_tray) {
      Status t = opts.build_tray();
      if (!t.ok()) {
        tray_error = t.error();
        return;
      }
    }
    for (const HookRow* row : hooks.of(HookPhase::AutoLog)) {
      HookContext ctx = context(&c);
      auto n = run_hook(*row, ctx);
      if (!n.ok()) {
        err_line("[startup] auto_log::run failed: " + n.error_text());
      } else if (*n > 0) {
        err_line("[startup] auto_log: moved " + std::to_string(*n) + " last-contact times forward");
      }
    }
  });
  if (!ran && !st.ok()) {
    poisoned_line();
    return ok_status();
  }
  if (tray_error) return *tray_error;
  // The jobs catch their own failures: what escaped the body came from building the tray.
  if (!st.ok()) return st;
  return ok_status();
}

}  // namespace lumaret
