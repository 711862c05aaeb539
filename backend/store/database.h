#pragma once
// The application's one shared database handle: a single SQLite connection behind one mutex whose
// poisoned flag is set when a holder leaves by an escaping exception.
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";
// What a command answers once the application has closed the database on its way out.
inline constexpr const char* kDatabaseClosed = "database closed: the application is quitting";

// Path of "dev.db" in the data folder; works it out afresh on every call and never fails.
std::filesystem::path db_path();

class Database {
 public:
  // Opens (creating when missing) the file at db_path(), sets WAL and foreign keys, runs the whole
  // schema set-up, which writes nothing to a file that is already current. An existing file that
  // cannot be read the usual way (full disk, read-only folder) is opened again with exclusive
  // locking (no -shm file needed, a leftover WAL is read), then as an immutable read-only file;
  // such an opening writes nothing, not even a checkpoint when it closes, and accepts a file whose
  // set-up still wanted to write as long as every table and column of the current schema is there.
  // Fails with SQLite's text of the first attempt when none of them can open and set up the file.
  static Result<std::unique_ptr<Database>> open();
  // The same at an explicit path (tests, benchmarks).
  static Result<std::unique_ptr<Database>> open_at(const std::filesystem::path& path);
  // A private in-memory database with no tables: the start-up fallback.
  static Result<std::unique_ptr<Database>> open_in_memory();

  explicit Database(sql::Connection conn, const char* degraded = nullptr)
      : conn_(std::move(conn)), degraded_(degraded) {}

  // Why the file had to be opened without the usual shared access (null when it was not): the
  // data reads as usual, and writes fail with SQLite's own text.
  const char* degraded_reason() const { return degraded_; }

  // Runs fn(connection) under the lock. fn returns a Result<T>. A poisoned lock answers
  // kPoisonedLock without calling fn; an exception escaping fn poisons the lock for good and is
  // answered as an error instead of unwinding into the caller's event loop. The lock is not
  // re-entrant: nothing fn calls (callbacks included) may call with() again, it would wait for itself.
  template <class F>
  auto with(F&& fn) -> std::invoke_result_t<F, sql::Connection&> {
    using R = std::invoke_result_t<F, sql::Connection&>;
    std::lock_guard lk(mu_);
    if (poisoned_.load()) return R(make_error(ErrorKind::failed, kPoisonedLock));
    if (closed_) return R(make_error(ErrorKind::failed, kDatabaseClosed));
    try {
      return fn(conn_);
    } catch (const std::exception& e) {
      poisoned_.store(true);
      return R(make_error(ErrorKind::failed, std::string("command panicked: ") + e.what()));
    } catch (...) {
      poisoned_.store(true);
      return R(make_error(ErrorKind::failed, "command panicked"));
    }
  }

  bool poisoned() const { return poisoned_.load(); }

  // The quit path, once every other connection of the process is closed: merges the WAL into the
  // file and closes the connection, so that no -wal or -shm file is left beside it. A command still
  // holding the lock is waited for until `deadline`; false when it did not finish by then (the
  // connection then stays open). Later commands answer kDatabaseClosed. A degraded opening is
  // closed without a checkpoint: the disk or folder would refuse it.
  bool close_until(std::chrono::steady_clock::time_point deadline);
  // Marks the lock poisoned as if a holder had failed (tests of the poisoned path).
  void poison_for_tests() { poisoned_.store(true); }

  // Direct access for code that runs before the handle is shared (set-up, tests).
  sql::Connection& unlocked_connection() { return conn_; }

 private:
  std::timed_mutex mu_;
  std::atomic<bool> poisoned_{false};
  bool closed_ = false;   // under mu_
  sql::Connection conn_;  // under mu_ once the Database is shared
  const char* degraded_ = nullptr;
};

// A connection of its own to the file at db_path(), for work outside the shared lock. Never
// creates the file and runs no set-up.
Result<sql::Connection> open_sync_database();
Result<sql::Connection> open_sync_database_at(const std::filesystem::path& path);

}  // namespace lumaret
