#include "store/database.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "core/data_dir.h"
#include "store/migration.h"

namespace lumaret {

namespace fs = std::filesystem;

fs::path db_path() { return data_dir() / "dev.db"; }

namespace {
// The sync-state table holds cloud tokens: keep the file and its WAL companions private. Only the
// group and other bits are taken away; a file the user made read-only stays read-only.
void restrict_file_modes(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path p = path.string() + suffix;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    mode_t mode = st.st_mode & 07777;
    if (mode & 077) ::chmod(p.c_str(), mode & ~static_cast<mode_t>(077));
  }
}

// How the file is opened. A file that cannot be read the usual way is opened again without
// writing anything beside it: on a full disk the WAL index cannot be created in shared memory (a
// connection holding the only lock keeps it on the heap, and its writes then fail with SQLite's
// own "database or disk is full"); in a read-only folder not even the -wal and -shm files can be
// made, and only an immutable read of the file itself works ("attempt to write a readonly database").
enum class Access { usual, exclusive, immutable };

std::string file_uri(const fs::path& path, const char* query) {
  std::string uri = "file:";
  for (char c : fs::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#') {
      static const char* hex = "0123456789ABCDEF";
      uri += '%';
      uri += hex[(c >> 4) & 0xF];
      uri += hex[c & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

// Failures of the disk or the folder rather than of the file (SQLite's I/O error, full disk,
// read-only file or folder, file that cannot be opened): only these are tried again another way.
// A locked file or one that is no database keeps its error (an immutable read beside another
// writer could see half a checkpoint).
bool refused_by_disk(const Error& e) { return e.kind == ErrorKind::io; }

using ColumnSet = std::set<std::pair<std::string, std::string>>;

// Every (table, column) pair of a connection's main schema, names lower-cased as SQLite compares them.
Result<ColumnSet> columns_of(sql::Connection& conn) {
  auto st = conn.prepare(
      "SELECT m.name, p.name FROM sqlite_master m JOIN pragma_table_info(m.name) p WHERE m.type = 'table'");
  if (!st.ok()) return st.error();
  ColumnSet out;
  auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t;
  };
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    out.emplace(lower(st->text(0)), lower(st->text(1)));
  }
  return out;
}

// True when the file has every table and column that a new database gets from its set-up. The
// cloud link's exchange tables may still be missing (a file of a build that made them on first
// use) or lack a later column: only a sync pass or an upload reads them, and neither can run
// without writing, while the person's records stay readable.
bool has_current_tables(sql::Connection& conn) {
  static const ColumnSet current = [] {
    auto mem = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!mem.ok() || !run_migrations(*mem).ok()) return ColumnSet{};
    auto cols = columns_of(*mem);
    if (!cols.ok()) return ColumnSet{};
    ColumnSet required;
    for (const auto& tc : *cols)
      if (!is_sync_exchange_table(tc.first)) required.insert(tc);
    return required;
  }();
  auto have = columns_of(conn);
  return !current.empty() && have.ok() && std::includes(have->begin(), have->end(), current.begin(), current.end());
}

Result<std::unique_ptr<Database>> open_with(const fs::path& path, Access access) {
  Result<sql::Connection> conn =
      access == Access::usual ? sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
      : access == Access::exclusive
          ? sql::Connection::open(file_uri(path, "mode=rw"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI)
          : sql::Connection::open(file_uri(path, "mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!conn.ok()) return conn.error();
  // Set before the first read, so that the WAL index lives on the heap and no -shm file is made;
  // a leftover WAL is read into it.
  if (access == Access::exclusive) LUMARET_TRY(conn->exec("PRAGMA locking_mode=EXCLUSIVE;"));
  // A checkpoint when the connection closes would write to the disk that just refused a write: the
  // WAL stays as it is until a start with room merges it.
  if (access != Access::usual) sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  restrict_file_modes(path);
  // Asked first: on a file already in WAL mode, setting it again would still need write access.
  bool wal = false;
  {
    auto mode = conn->prepare("PRAGMA journal_mode");
    if (!mode.ok()) return mode.error();
    auto row = mode->step();
    if (!row.ok()) return row.error();
    wal = *row && mode->text(0) == "wal";
  }
  if (!wal && access == Access::usual) (void)conn->exec("PRAGMA journal_mode=WAL;");
  (void)conn->exec("PRAGMA foreign_keys=ON;");
  restrict_file_modes(path);
  auto st = run_migrations(*conn);
  // A degraded opening cannot write: what the set-up still wanted to do (an index a file of an
  // earlier release lacks) waits for a start with room, as long as the commands find every table
  // and column they read. A file that needs an upgrade keeps the error.
  if (!st.ok() && (access == Access::usual || !refused_by_disk(st.error()) || !has_current_tables(*conn)))
    return st.error();
  const char* why = access == Access::usual       ? nullptr
                    : access == Access::exclusive ? "no room on the disk for the shared WAL index"
                                                  : "its folder cannot be written";
  return std::make_unique<Database>(std::move(conn).value(), why);
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open() { return open_at(db_path()); }

Result<std::unique_ptr<Database>> Database::open_at(const fs::path& path) {
  auto db = open_with(path, Access::usual);
  std::error_code ec;
  if (db.ok() || !refused_by_disk(db.error()) || !fs::is_regular_file(path, ec)) return db;
  // The user's data stays readable when the disk is full or read-only; a file that cannot be
  // read even so keeps the first error.
  for (Access again : {Access::exclusive, Access::immutable}) {
    auto alt = open_with(path, again);
    if (alt.ok()) return alt;
    if (!refused_by_disk(alt.error())) break;
  }
  return db;
}

bool Database::close_until(std::chrono::steady_clock::time_point deadline) {
  const bool unlimited = deadline == std::chrono::steady_clock::time_point::max();
  std::unique_lock lk(mu_, std::defer_lock);
  if (unlimited) {
    lk.lock();
  } else if (!lk.try_lock_until(deadline)) {
    return false;
  }
  if (closed_) return true;
  closed_ = true;
  if (conn_.raw() && !degraded_) {
    // Merges and empties the WAL even when a connection of a thread that did not stop in time is
    // still open (the close alone then leaves the WAL as it is). Busy readers are waited for only
    // as long as the quit allows.
    if (!unlimited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      sqlite3_busy_timeout(conn_.raw(), static_cast<int>(std::clamp<int64_t>(left.count(), 0, 5000)));
    }
    (void)conn_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  conn_.close();
  return true;
}

Result<std::unique_ptr<Database>> Database::open_in_memory() {
  auto conn = sql::Connection::open(":memory:",
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn.ok()) return conn.error();
  auto st = conn->exec("PRAGMA foreign_keys=ON;");
  if (!st.ok()) return st.error();
  return std::make_unique<Database>(std::move(conn).value());
}

Result<sql::Connection> open_sync_database() { return open_sync_database_at(db_path()); }

Result<sql::Connection> open_sync_database_at(const fs::path& path) {
  auto conn = sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
  if (!conn.ok()) return conn.error();
  auto st = conn->exec("PRAGMA foreign_keys=ON;");
  if (!st.ok()) return st.error();
  return conn;
}

}  // namespace lumaret
