// The user's data stays reachable when the disk is full or read-only: the current file opens
// without writing, lists and lookups answer, and a change fails with SQLite's own text.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>

#include "host/dispatcher.h"
#include "store/database.h"
#include "store/migration.h"
#include "support/scratch_dir.h"
#include "support/small_disk.h"

using namespace lumaret;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::ScratchDir;
using testing_support::SmallDisk;

namespace {

Reply call(Database& db, const std::string& name, const Json& args) {
  AppState state;
  state.db = &db;
  Reply out{false, "<no answer>"};
  invoke_command(state, name, object_args(args), [&](Reply r) { out = std::move(r); });
  return out;
}

const Json kList = {{"p", {{"user_id", "local-default"}}}};
Json new_contact(const std::string& nickname) {
  return {{"input", {{"user_id", "local-default"}, {"nickname", nickname}}}};
}

// A current database with two contacts, closed again so no -wal or -shm file is left beside it.
void make_current_database(const fs::path& file) {
  for (int opening = 0; opening < 2; ++opening) {
    auto db = Database::open_at(file);
    ASSERT_TRUE(db.ok()) << db.error_text();
    if (opening == 1) {
      for (const char* n : {"Ann", "Bo"}) ASSERT_TRUE(call(**db, "create_contact", new_contact(n)).ok);
    }
  }
  ASSERT_FALSE(fs::exists(file.string() + "-wal"));
}

// Runs body in a child whose disk is full: the small tmpfs filled up or, without a filesystem of
// its own, a file-size limit that refuses every write that grows a file. body gets the text a
// refused write answers.
std::string on_full_disk(const SmallDisk& disk, const std::function<std::string(const std::string&)>& body) {
  return testing_support::run_in_child([&]() -> std::string {
    if (disk.mounted()) {
      if (!disk.fill()) return "could not fill the disk";
      return body("database or disk is full");
    }
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {
      0, 0
    };
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return "setrlimit failed";
    return body("disk I/O error");
  });
}

// What the front end sees after the fault, as a list of failures (empty when all is well).
std::string check_reads_work_and_writes_fail(const fs::path& file, const std::string& write_error) {
  std::string failures;
  auto db = Database::open_at(file);
  if (!db.ok()) return "open failed: " + db.error_text();
  if (!(*db)->degraded_reason()) failures += "the opening was not marked as read-only; ";
  Reply list = call(**db, "list_contacts", kList);
  if (!list.ok) {
    failures += "list_contacts: " + list.body + "; ";
  } else {
    Json page = Json::parse(list.body);
    if (page[0].size() != 2) failures += "list_contacts gave " + list.body + "; ";
  }
  Reply user = call(**db, "get_local_user", Json::object());
  if (!user.ok || Json::parse(user.body)["id"] != "local-default") failures += "get_local_user: " + user.body + "; ";
  Reply tags = call(**db, "list_tags", {{"user_id", "local-default"}});
  if (!tags.ok) failures += "list_tags: " + tags.body + "; ";
  Reply write = call(**db, "create_contact", new_contact("Cy"));
  if (write.ok || write.body.find(write_error) == std::string::npos)
    failures += "create_contact answered " + write.body + " instead of " + write_error + "; ";
  // Still readable after the failed write, and the failed write left nothing behind.
  Reply again = call(**db, "list_contacts", kList);
  if (!again.ok || Json::parse(again.body)[0].size() != 2) failures += "list after the failed write: " + again.body;
  return failures;
}

}  // namespace

TEST(DegradedDisk, AFullDiskStillShowsTheData) {
  ScratchDir scratch("full-disk");
  SmallDisk disk(scratch / "data");
  fs::path file = disk.path() / "dev.db";
  make_current_database(file);
  std::string failures =
      on_full_disk(disk, [&](const std::string& refused) { return check_reads_work_and_writes_fail(file, refused); });
  EXPECT_EQ(failures, "");
}

// The first session of a new data folder, then a full disk at the next start, for each way the
// session can leave its files: the quit closed every connection, the process ended with its
// connections open (the WAL holds the session's changes and the -shm file is there), the -shm file
// is gone, or the WAL was merged but never removed. The next opening is the file's second.
TEST(DegradedDisk, AFullDiskAfterASessionStillShowsEverythingItWrote) {
  enum class Ending { quit, open_connections, no_shm, merged_not_removed };
  const struct {
    const char* name;
    Ending ending;
    bool wal, shm;  // left beside the file
  } cases[] = {
      {"the quit closed every connection", Ending::quit, false, false},
      {"the process ended with its connections open", Ending::open_connections, true, true},
      {"the WAL is there without its -shm file", Ending::no_shm, true, false},
      {"the WAL was merged but not removed", Ending::merged_not_removed, true, true},
  };
  const int kContacts = 12;  // fewer than a page
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch("session-disk");
    SmallDisk disk(scratch / "data");
    fs::path file = disk.path() / "dev.db";
    std::string session = testing_support::run_in_child([&]() -> std::string {
      auto db = Database::open_at(file);
      if (!db.ok()) return db.error_text();
      // A second connection as the periodic sync thread keeps one.
      auto other = open_sync_database_at(file);
      if (!other.ok() || !other->exec("PRAGMA journal_mode=WAL; SELECT COUNT(*) FROM SyncState;").ok())
        return "second connection failed";
      for (int i = 0; i < kContacts; ++i)
        if (Reply r = call(**db, "create_contact", new_contact("会话" + std::to_string(i))); !r.ok) return r.body;
      if (c.ending == Ending::quit) {
        other->close();
        if (!(*db)->close_until(std::chrono::steady_clock::now() + std::chrono::seconds(5))) return "close failed";
      }
      if (c.ending == Ending::merged_not_removed &&
          !(*db)->unlocked_connection().exec("PRAGMA wal_checkpoint(TRUNCATE);").ok())
        return "checkpoint failed";
      ::_exit(0);  // as a process that ends: no destructor closes what is still open
    });
    ASSERT_EQ(session, "");
    if (c.ending == Ending::no_shm) fs::remove(file.string() + "-shm");
    std::error_code ec;
    ASSERT_EQ(fs::exists(file.string() + "-wal"), c.wal);
    ASSERT_EQ(fs::exists(file.string() + "-shm"), c.shm);
    if (c.wal && c.ending != Ending::merged_not_removed) {
      ASSERT_GT(fs::file_size(file.string() + "-wal", ec), 0u);
    }

    std::string failures = on_full_disk(disk, [&](const std::string& refused) -> std::string {
      std::string out;
      auto db = Database::open_at(file);
      if (!db.ok()) return "open failed: " + db.error_text();
      auto count = [&]() -> int64_t {
        Reply list = call(**db, "list_contacts", kList);
        if (!list.ok) {
          out += "list_contacts: " + list.body + "; ";
          return -1;
        }
        return static_cast<int64_t>(Json::parse(list.body)[0].size());
      };
      if (int64_t n = count(); n != kContacts) out += "listed " + std::to_string(n) + " contacts; ";
      // A write fails with SQLite's own text, or (when the WAL still has room inside its file) is kept.
      Reply write = call(**db, "create_contact", new_contact("Cy"));
      if (write.ok) {
        if (int64_t n = count(); n != kContacts + 1)
          out += "a write that answered ok listed " + std::to_string(n) + "; ";
      } else if (write.body != refused) {
        out += "create_contact answered " + write.body + "; ";
      } else if (int64_t n = count(); n != kContacts) {
        out += "after the refused write: " + std::to_string(n) + "; ";
      }
      return out;
    });
    EXPECT_EQ(failures, "");
  }
}

// Makes the disk's folder read-only and checks the file there as check_reads_work_and_writes_fail does.
void expect_readable_in_read_only_folder(SmallDisk& disk, const fs::path& file) {
  if (disk.mounted()) {
    ASSERT_TRUE(disk.make_read_only());
    EXPECT_EQ(check_reads_work_and_writes_fail(file, "attempt to write a readonly database"), "");
    return;
  }
  // No filesystem of its own: a folder without the write bit, for a user other than root.
  std::string failures = testing_support::run_in_child([&]() -> std::string {
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      for (const auto& p : {disk.path(), file})
        if (::chown(p.c_str(), nobody, nobody) != 0) return "chown failed";
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return "could not give up root";
    }
    ::chmod(disk.path().c_str(), 0500);
    return check_reads_work_and_writes_fail(file, "attempt to write a readonly database");
  });
  EXPECT_EQ(failures, "");
  ::chmod(disk.path().c_str(), 0700);
}

TEST(DegradedDisk, AReadOnlyFolderStillShowsTheData) {
  ScratchDir scratch("ro-disk");
  SmallDisk disk(scratch / "data");
  fs::path file = disk.path() / "dev.db";
  make_current_database(file);
  expect_readable_in_read_only_folder(disk, file);
}

// Builds that made the cloud link's tables on first use left files without them (never linked) or
// with a table short of a later column: the person's records stay readable all the same, though
// the set-up would add them.
TEST(DegradedDisk, AFileStillWithoutTheLinksTablesShowsTheData) {
  struct Case {
    const char* name;
    const char* older;  // run on a current file
  } cases[] = {
      {"never linked",
       "DROP TABLE SyncPullRetry; DROP TABLE SyncAvatarUpload; DROP TABLE SyncPulledStamp; DROP TABLE SyncRowVersion;"
       "DROP TABLE SyncConflicts; DROP TABLE SyncRemoval;"},
      {"a table short of a column", "ALTER TABLE SyncAvatarUpload DROP COLUMN sent;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir scratch("ro-link-tables");
    SmallDisk disk(scratch / "data");
    fs::path file = disk.path() / "dev.db";
    make_current_database(file);
    {
      auto c = sql::Connection::open(file.string(), SQLITE_OPEN_READWRITE);
      ASSERT_TRUE(c.ok());
      ASSERT_TRUE(c->exec(k.older).ok()) << c->errmsg();
      ASSERT_TRUE(c->exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
    }
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    expect_readable_in_read_only_folder(disk, file);
  }
}

// A dev.db the user made read-only in a writable folder opens the usual way (no fallback needed),
// stays read-only, and writes answer SQLite's text. Root ignores file modes: the check runs in a
// child that gives up root first.
TEST(DegradedDisk, AFileTheUserMadeReadOnlyStaysReadOnlyAndReadable) {
  ScratchDir scratch("ro-file");
  fs::path file = scratch / "dev.db";
  make_current_database(file);
  std::string failures = testing_support::run_in_child([&]() -> std::string {
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      for (const auto& p : {scratch.path(), file})
        if (::chown(p.c_str(), nobody, nobody) != 0) return "chown failed";
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return "could not give up root";
    }
    ::chmod(file.c_str(), 0444);
    std::string out;
    {
      auto db = Database::open_at(file);
      if (!db.ok()) return "open failed: " + db.error_text();
      if ((*db)->degraded_reason()) out += "a writable folder needed no fallback; ";
      Reply list = call(**db, "list_contacts", kList);
      if (!list.ok || Json::parse(list.body)[0].size() != 2) out += "list_contacts: " + list.body + "; ";
      Reply write = call(**db, "create_contact", new_contact("Cy"));
      if (write.ok || write.body != "attempt to write a readonly database")
        out += "create_contact: " + write.body + "; ";
    }
    struct stat st {};
    ::stat(file.c_str(), &st);
    if ((st.st_mode & 0777) != 0400) out += "mode became " + std::to_string(st.st_mode & 0777);
    return out;
  });
  EXPECT_EQ(failures, "");
}

TEST(DegradedDisk, AFileThatNeedsAnUpgradeOrIsNoDatabaseStillFails) {
  ScratchDir scratch("ro-broken");
  SmallDisk disk(scratch / "data");
  ASSERT_TRUE(disk.mounted()) << "needs a tmpfs of its own (mounting needs root)";
  {
    auto c = sql::Connection::open((disk.path() / "old.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->exec("CREATE TABLE \"Contact\" (\"id\" TEXT PRIMARY KEY, \"ownerId\" TEXT)").ok());
  }
  {
    auto fd = ::open((disk.path() / "text.db").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string junk(2048, 'j');
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), 2048);
    ::close(fd);
  }
  ASSERT_TRUE(disk.make_read_only());
  auto old = Database::open_at(disk.path() / "old.db");
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error_text(), "attempt to write a readonly database");
  auto text = Database::open_at(disk.path() / "text.db");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error_text(), "file is not a database");
}

TEST(DegradedDisk, ACurrentFileSetsUpWithoutWriting) {
  ScratchDir scratch("ro-setup");
  fs::path file = scratch / "dev.db";
  make_current_database(file);
  // A read-only connection refuses any write: the set-up must find nothing to do.
  auto conn = sql::Connection::open("file:" + file.string() + "?mode=ro", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  ASSERT_TRUE(conn.ok());
  auto st = run_migrations(*conn);
  EXPECT_TRUE(st.ok()) << st.error_text();
}
