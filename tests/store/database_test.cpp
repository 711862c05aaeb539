#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/data_dir.h"
#include "store/database.h"
#include "support/scratch_dir.h"

using namespace lumaret;
namespace fs = std::filesystem;
using testing_support::ScratchDir;

namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

Result<int64_t> count_rows(sql::Connection& c, const std::string& table) {
  return c.query_int("SELECT COUNT(*) FROM \"" + table + "\"");
}

// Points the data folder at a scratch location for one test.
class DataDirEnv {
 public:
  explicit DataDirEnv(const fs::path& dir) { ::setenv("LUMARET_DATA_DIR", dir.c_str(), 1); }
  ~DataDirEnv() { ::unsetenv("LUMARET_DATA_DIR"); }
};

}  // namespace

TEST(DatabaseOpening, NewFolderAndFileArePrivateAndSetUp) {
  ScratchDir scratch("db-open");
  DataDirEnv env(scratch / "nested" / "com.lumaret.desktop");
  auto db = Database::open();
  ASSERT_TRUE(db.ok()) << db.error_text();
  EXPECT_EQ(db_path(), scratch / "nested" / "com.lumaret.desktop" / "dev.db");
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(mode_of(db_path()), 0600u);
  EXPECT_EQ(mode_of(db_path().string() + "-wal"), 0600u);

  auto& c = (*db)->unlocked_connection();
  auto journal = c.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(journal.ok());
  ASSERT_TRUE(*journal->step());
  EXPECT_EQ(journal->text(0), "wal");
  EXPECT_EQ(*c.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*count_rows(c, "User"), 1);
  EXPECT_EQ(*count_rows(c, "Tag"), 4);
}

TEST(DatabaseOpening, OpeningOnlyTakesAwayGroupAndOtherBits) {
  struct Case {
    unsigned before, after;
  } cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600},
               {0600, 0600}, {0444, 0400}, {0400, 0400}, {0460, 0400}};
  ScratchDir scratch("db-modes");
  for (const auto& c : cases) {
    auto path = scratch / ("m" + std::to_string(c.before) + ".db");
    ASSERT_TRUE(Database::open_at(path).ok());
    ::chmod(path.c_str(), c.before);
    // Read-only files open for reading (root may still write them; the mode is what counts here).
    (void)Database::open_at(path);
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before;
  }
}

TEST(DatabaseOpening, UnopenableFileFailsAndSyncConnectionNeverCreatesOne) {
  ScratchDir scratch("db-fail");
  // A folder where the file should be: SQLite cannot open it.
  fs::create_directories(scratch / "dev.db");
  EXPECT_FALSE(Database::open_at(scratch / "dev.db").ok());

  auto missing = scratch / "absent" / "dev.db";
  auto sync = open_sync_database_at(missing);
  EXPECT_FALSE(sync.ok());
  EXPECT_FALSE(fs::exists(missing));

  // Once the shared handle has set the file up, a sync connection opens it with foreign keys on.
  auto path = scratch / "real.db";
  ASSERT_TRUE(Database::open_at(path).ok());
  auto conn = open_sync_database_at(path);
  ASSERT_TRUE(conn.ok()) << conn.error_text();
  EXPECT_EQ(*conn->query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*count_rows(*conn, "User"), 1);
}

TEST(DatabaseOpening, InMemoryFallbackHasNoTables) {
  auto db = Database::open_in_memory();
  ASSERT_TRUE(db.ok());
  auto r = (*db)->with([](sql::Connection& c) { return count_rows(c, "Contact"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "no such table: Contact");
}

TEST(DatabaseLock, AnEscapingExceptionPoisonsForGood) {
  auto db = std::move(Database::open_in_memory()).value();
  auto boom = db->with([](sql::Connection&) -> Result<int> { throw std::runtime_error("bad row"); });
  ASSERT_FALSE(boom.ok());
  EXPECT_TRUE(db->poisoned());
  for (int i = 0; i < 2; ++i) {
    bool called = false;
    auto r = db->with([&](sql::Connection&) -> Result<int> {
      called = true;
      return 1;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(called);
  }
}

// Quit merges the WAL into the file and removes it, even while a connection of a thread that did
// not stop in time is still open (the WAL is then emptied rather than removed); later calls answer
// that the database is closed.
TEST(DatabaseClosing, MergesTheWalAndRefusesLaterCalls) {
  for (bool straggler : {false, true}) {
    SCOPED_TRACE(straggler ? "another connection still open" : "the last connection");
    ScratchDir scratch("db-close");
    fs::path file = scratch / "dev.db";
    auto db = std::move(Database::open_at(file)).value();
    std::optional<sql::Connection> other;
    if (straggler) {
      other.emplace(std::move(open_sync_database_at(file)).value());
      ASSERT_TRUE(other->exec("SELECT COUNT(*) FROM SyncState;").ok());
    }
    auto wrote = db->with([](sql::Connection& c) {
      return c.exec(
          "INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES "
          "('s1', 'local-default', 'k', 'v', '2024-01-01T00:00:00.000Z')");
    });
    ASSERT_TRUE(wrote.ok()) << wrote.error_text();
    fs::path wal = file.string() + "-wal";
    ASSERT_GT(fs::file_size(wal), 0u);

    ASSERT_TRUE(db->close_until(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    std::error_code ec;
    EXPECT_EQ(fs::exists(wal) ? fs::file_size(wal, ec) : 0u, 0u);
    EXPECT_EQ(fs::exists(wal), straggler);
    // The file alone, its WAL ignored, holds the row.
    auto plain =
        sql::Connection::open("file:" + file.string() + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain->query_int("SELECT COUNT(*) FROM Setting WHERE id = 's1'"), 1);

    bool called = false;
    auto later = db->with([&](sql::Connection&) -> Result<int> {
      called = true;
      return 1;
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(later.error_text(), "database closed: the application is quitting");
    EXPECT_TRUE(db->close_until(std::chrono::steady_clock::now()));  // a second close has nothing to do
  }
}

// A command that holds the lock past the quit's deadline keeps the connection open: quit reports it
// instead of closing under the command.
TEST(DatabaseClosing, ACommandStillRunningAtTheDeadlineIsNotCutOff) {
  auto db = std::move(Database::open_in_memory()).value();
  std::promise<void> inside, release;
  std::thread holder([&] {
    (void)db->with([&](sql::Connection&) -> Result<int> {
      inside.set_value();
      release.get_future().wait();
      return 1;
    });
  });
  inside.get_future().wait();
  EXPECT_FALSE(db->close_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  release.set_value();
  holder.join();
  auto r = db->with([](sql::Connection& c) { return c.query_int("SELECT 1"); });
  EXPECT_TRUE(r.ok()) << r.error_text();
}
