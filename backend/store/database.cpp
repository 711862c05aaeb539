#include "store/database.h"

#include <sys/stat.h>

#include "core/data_dir.h"
#include "store/migration.h"

namespace lumaret {

namespace fs = std::filesystem;

fs::path db_path() { return data_dir() / "dev.db"; }

namespace {
// The sync-state table holds cloud tokens: keep the file and its WAL companions private.
void restrict_file_modes(const fs::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path p = path.string() + suffix;
    ::chmod(p.c_str(), 0600);
  }
}
}  // namespace

Result<std::unique_ptr<Database>> Database::open() { return open_at(db_path()); }

Result<std::unique_ptr<Database>> Database::open_at(const fs::path& path) {
  auto conn = sql::Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!conn.ok()) return conn.error();
  restrict_file_modes(path);
  (void)conn->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  restrict_file_modes(path);
  auto st = run_migrations(*conn);
  if (!st.ok()) return st.error();
  return std::make_unique<Database>(std::move(conn).value());
}

Result<std::unique_ptr<Database>> Database::open_in_memory() {
  auto conn = sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                                    SQLITE_OPEN_NOMUTEX);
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
