// One sync pass against the loopback cloud server: push, pull, conflicts, backfill and failures.
// After each failure the test checks that no local change is lost and no cursor passed an unsent row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "core/clock.h"
#include "store/database.h"
#include "support/fake_cloud.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/media_upload.h"

using namespace lumaret;
using namespace lumaret::sync;
using testing_support::FakeCloud;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class SyncPass : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LUMARET_DATA_DIR", dir_.path().c_str(), 1);
    set_cloud_env_for_tests(CloudEnv{});
    ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
    auto c = open_sync_database_at(dir_ / "dev.db");
    ASSERT_TRUE(c.ok()) << c.error_text();
    conn_ = std::move(c).value();
  }
  void TearDown() override { ::unsetenv("LUMARET_DATA_DIR"); }

  sql::Connection& c() { return conn_; }
  void exec(const std::string& sql) { ASSERT_TRUE(c().exec(sql).ok()) << sql << ": " << c().errmsg(); }
  void link() {
    for (auto [k, v] : std::initializer_list<std::pair<const char*, std::string>>{{"server_url", cloud_.url()},
                                                                                  {"access_token", "at-1"},
                                                                                  {"refresh_token", "rt-1"},
                                                                                  {"user_id", "cloud-user"},
                                                                                  {"device_id", "dev-1"}})
      ASSERT_TRUE(config_set(c(), k, v).ok());
  }
  std::optional<std::string> key(const std::string& k) { return *config_get(c(), k); }
  int64_t count(const std::string& sql) { return *c().query_int(sql); }
  void add_contact(const std::string& id, const std::string& updated) {
    exec("INSERT INTO Contact (id, user_id, name, importance, created_at, updated_at) VALUES ('" + id +
         "', 'local-default', 'n', 'low', '2026-01-01T00:00:00.000Z', '" + updated + "')");
  }
  std::vector<FakeCloud::Pushed> pushed() {
    std::lock_guard lk(cloud_.mu);
    return cloud_.pushed;
  }
  std::vector<FakeCloud::Pushed> pushed_of(const std::string& kind) {
    std::vector<FakeCloud::Pushed> out;
    for (auto& p : pushed())
      if (p.kind == kind) out.push_back(p);
    return out;
  }

  testing_support::ScratchDir dir_{"sync"};
  std::unique_ptr<Database> db_;
  sql::Connection conn_;
  FakeCloud cloud_;
};

}  // namespace

TEST_F(SyncPass, UnlinkedOrWithoutRefreshTokenMakesNoRequest) {
  EXPECT_EQ(sync_once(c()).error_text(), "not linked to a cloud account");
  ASSERT_TRUE(config_set(c(), "server_url", cloud_.url()).ok());
  ASSERT_TRUE(config_set(c(), "access_token", "at-1").ok());
  EXPECT_EQ(sync_once(c()).error_text(), "no refresh_token");
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(SyncPass, LoginStoresTheLinkAndRunsTheFirstPass) {
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  cloud_.add_change("contact", "INSERT", "r1",
                    json{{"id", "r1"},
                         {"user_id", "cloud-user"},
                         {"name", "远端"},
                         {"importance", "high"},
                         {"created_at", "2026-01-01T00:00:00.000Z"},
                         {"updated_at", "2026-01-01T00:00:00.000Z"}});

  auto bad = login_and_first_sync(c(), cloud_.url() + "//", "a@b.c", "wrong");
  EXPECT_EQ(bad.error_text(), "login failed (401 Unauthorized): bad credentials");
  EXPECT_FALSE(key("server_url"));

  auto r = login_and_first_sync(c(), cloud_.url() + "//", " A@b.c", "secret");
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(key("server_url"), cloud_.url());
  EXPECT_EQ(key("user_email"), " A@b.c");
  EXPECT_EQ(key("device_id"), "dev-1");
  EXPECT_EQ(key("last_pulled_revision"), "1");
  EXPECT_EQ(r->pulled, 1u);
  EXPECT_GE(r->pushed, 5u);  // the contact and the four seeded tags
  EXPECT_EQ(count("SELECT COUNT(*) FROM Contact WHERE id = 'r1' AND user_id = 'local-default'"), 1);
  auto seen = cloud_.requests();
  auto login_body = json::parse(seen[1].body);
  EXPECT_EQ(login_body["device"]["os"], "windows");
  EXPECT_EQ(login_body["device"]["install_id"].get<std::string>().size(), 36u);
  EXPECT_TRUE(fs::exists(dir_ / "install_id"));
  // manifest, push(es), pull, in this order
  EXPECT_EQ(seen[2].path, "/api/sync/manifest");
  EXPECT_EQ(seen.back().path, "/api/sync/pull");
  EXPECT_EQ(serialize_cloud_status(read_cloud_status(c())).substr(0, 15), "{\"linked\":true,");
}

TEST_F(SyncPass, PushSendsKindsInOrderInBatchesWithWireShapes) {
  link();
  exec("DELETE FROM Tag");
  for (int i = 0; i < 1001; ++i) add_contact("c" + std::to_string(i), "2026-01-02T00:00:00.000Z");
  exec("UPDATE Contact SET archived_at = '2026-01-03T00:00:00.000Z' WHERE id = 'c0'");
  exec("INSERT INTO Tag (id, user_id, name, created_at) VALUES ('t1', 'local-default', 'x', '2026-01-01')");
  exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 't1')");
  exec(
      "INSERT INTO Event (id, user_id, title, event_type, created_at, updated_at) VALUES ('e1', 'local-default', 't', "
      "'meeting', '2026-01-01', '2026-01-04T00:00:00.000Z')");
  exec(
      "INSERT INTO Reminder (id, user_id, event_id, trigger_at, dispatched, dismissed) VALUES ('m1', 'local-default', "
      "'e1', '2026-01-05', 1, 0)");
  exec(
      "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, size_bytes, created_at, updated_at) "
      "VALUES ('a1', 'local-default', 'avatar', 'contact', 'c1', 'image/png', 'k', 5, '2026-01-01', "
      "'2026-01-09T00:00:00.000Z'), ('d1', 'local-default', 'document', 'note', 'n1', 'text/plain', 'k2', 5, "
      "'2026-01-01', '2026-01-02T00:00:00.000Z')");

  auto r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  std::vector<std::pair<std::string, size_t>> order;
  for (auto& p : pushed()) order.emplace_back(p.kind, p.rows.size());
  const std::vector<std::pair<std::string, size_t>> want = {{"contact", 500},   {"contact", 500}, {"contact", 1},
                                                            {"tag", 1},         {"event", 1},     {"reminder", 1},
                                                            {"contact_tag", 1}, {"media", 1}};
  EXPECT_EQ(order, want);
  EXPECT_EQ(r->pushed, 1006u);

  json contact;
  for (auto& p : pushed_of("contact"))
    for (auto& row : p.rows)
      if (row["id"] == "c0") contact = row;
  EXPECT_EQ(contact["user_id"], "cloud-user");
  EXPECT_EQ(contact["importance"], "low");
  EXPECT_FALSE(contact.contains("archived_at"));
  EXPECT_FALSE(contact.contains("deleted_at"));  // NULL columns are left out
  auto reminder = pushed_of("reminder")[0].rows[0];
  EXPECT_EQ(reminder["dispatched"], true);
  EXPECT_EQ(reminder["dismissed"], false);
  EXPECT_FALSE(pushed_of("event")[0].rows[0].contains("reminder_lead_minutes"));
  EXPECT_EQ(pushed_of("contact_tag")[0].rows[0]["id"].get<std::string>().size(), 36u);
  auto media = pushed_of("media")[0].rows[0];
  EXPECT_EQ(media["id"], "d1");
  EXPECT_FALSE(media.contains("size_bytes"));
  // Everything read was sent: the cursor moves to the instant reading began.
  ASSERT_TRUE(key("last_pushed_at"));
  EXPECT_GT(*key("last_pushed_at"), "2026-01-09T00:00:00.000Z");
  EXPECT_EQ(key("last_pushed_revision"), std::to_string(pushed().size()));

  // Nothing changed, nothing is sent: incremental kinds by their cursor, the others by the
  // versions the server accepted.
  cloud_.clear_seen();
  ASSERT_TRUE(sync_once(c()).ok());
  EXPECT_TRUE(pushed().empty());
  // A changed row of a kind without updated_at goes again, alone.
  exec("UPDATE Tag SET color = '#000000' WHERE id = 't1'");
  ASSERT_TRUE(sync_once(c()).ok());
  ASSERT_EQ(pushed().size(), 1u);
  EXPECT_EQ(pushed_of("tag")[0].rows.size(), 1u);
  EXPECT_EQ(pushed_of("tag")[0].rows[0]["color"], "#000000");
  // A full re-push sends every row again.
  cloud_.clear_seen();
  ASSERT_TRUE(repair_repush(c()).ok());
  ASSERT_TRUE(sync_once(c()).ok());
  EXPECT_EQ(pushed_of("contact").size(), 3u);
  EXPECT_EQ(pushed_of("tag").size(), 1u);
  EXPECT_EQ(pushed_of("contact_tag").size(), 1u);
}

TEST_F(SyncPass, CursorNeverPassesUnsentRows) {
  link();
  add_contact("past", "2026-01-02T00:00:00.000Z");
  add_contact("future", "2999-01-01T00:00:00.000Z");  // a peer's clock far ahead
  ASSERT_TRUE(sync_once(c()).ok());
  auto cursor = key("last_pushed_at");
  ASSERT_TRUE(cursor);
  EXPECT_LT(*cursor, "2999");
  EXPECT_GT(*cursor, "2026-01-02T00:00:00.000Z");

  // A row changed after that instant still goes with the next pass; one the server took as it
  // stands does not go again.
  cloud_.clear_seen();
  add_contact("later", "2998-01-01T00:00:00.000Z");
  ASSERT_TRUE(sync_once(c()).ok());
  std::set<std::string> ids;
  for (auto& p : pushed_of("contact"))
    for (auto& row : p.rows) ids.insert(row["id"]);
  EXPECT_EQ(ids, (std::set<std::string>{"later"}));
  exec("UPDATE Contact SET name = 'changed', updated_at = '2999-01-02T00:00:00.000Z' WHERE id = 'future'");
  cloud_.clear_seen();
  ASSERT_TRUE(sync_once(c()).ok());
  ASSERT_EQ(pushed_of("contact").size(), 1u);
  EXPECT_EQ(pushed_of("contact")[0].rows[0]["name"], "changed");

  // A kind that cannot be read holds the cursor where it is.
  ASSERT_TRUE(config_set(c(), "last_pushed_at", "2026-01-01T00:00:00.000Z").ok());
  exec("ALTER TABLE Note RENAME COLUMN body TO body_text");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_once(c()).ok());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sync] push: prepare note failed: no such column: body"), std::string::npos) << err;
  EXPECT_EQ(key("last_pushed_at"), "2026-01-01T00:00:00.000Z");
}

// A refused row is listed and logged, not counted as pushed, and not sent again on every pass:
// the server keeps its version. A later edit of it goes again.
TEST_F(SyncPass, ConflictsAreListedLoggedAndNotSentAgainUntilChanged) {
  link();
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  add_contact("c2", "2026-01-03T00:00:00.000Z");
  cloud_.conflict_ids = {"c1", "tag-seed-family"};
  testing::internal::CaptureStderr();
  auto r = sync_once(c());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->conflicts, 2u);
  ASSERT_EQ(r->conflict_details.size(), 2u);
  EXPECT_EQ(r->conflict_details[0].row_id, "c1");
  EXPECT_EQ(r->conflict_details[1].row_id, "tag-seed-family");
  EXPECT_NE(err.find("[sync] conflict kind=contact row_id=c1 reason=stale"), std::string::npos);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncConflicts"), 2);
  EXPECT_EQ(count("SELECT length(created_at) FROM SyncConflicts WHERE id = 1"), 20);
  EXPECT_TRUE(key("last_pushed_at"));
  EXPECT_TRUE(key("last_pushed_revision"));
  auto sent_ids = [&] {
    std::set<std::string> ids;
    for (const auto& p : pushed())
      for (const auto& row : p.rows) ids.insert(row.value("id", ""));
    return ids;
  };
  EXPECT_EQ(sent_ids().count("c2"), 1u);
  EXPECT_EQ(r->pushed, sent_ids().size() - 2);
  for (int i = 0; i < 2; ++i) {
    cloud_.clear_seen();
    auto again = sync_once(c());
    ASSERT_TRUE(again.ok()) << again.error_text();
    EXPECT_EQ(again->conflicts, 0u);
    EXPECT_EQ(sent_ids(), std::set<std::string>{}) << "pass " << i;
  }
  exec("UPDATE Contact SET name = 'edited', updated_at = '2099-01-01T00:00:00.000Z' WHERE id = 'c1'");
  exec("UPDATE Tag SET name = 'renamed' WHERE id = 'tag-seed-family'");
  cloud_.clear_seen();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_once(c()).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sent_ids(), (std::set<std::string>{"c1", "tag-seed-family"}));
  EXPECT_EQ(conflicts_to_json(r->conflict_details).substr(0, 49),
            R"([{"kind":"contact","reason":"stale","row_id":"c1")");
  EXPECT_EQ(serialize_cloud_sync_result(CloudSyncResult{}),
            R"({"pushed":0,"pulled":0,"conflicts":0,"conflict_details":[]})");

  for (int i = 0; i < 505; ++i) ASSERT_TRUE(record_conflict(c(), {"k", std::to_string(i), "r"}).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncConflicts"), 500);
}

TEST_F(SyncPass, PullPagesDeletionsAndTokenRefresh) {
  link();
  add_contact("gone", "2026-01-01T00:00:00.000Z");
  exec(
      "INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES ('s1', 'local-default', 'k', 'v', '2026-01-01')");
  exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'gone', 'tag-seed-friend')");
  ASSERT_TRUE(config_set(c(), "last_pushed_at", "2026-06-01").ok());  // no contact or setting to push
  // The tags and the link reach the server (two requests): the deletions below come after them.
  ASSERT_TRUE(sync_once(c()).ok());
  ASSERT_EQ(pushed().size(), 2u);
  cloud_.clear_seen();
  {
    std::lock_guard lk(cloud_.mu);
    cloud_.access_token = "at-expired-elsewhere";  // the stored token no longer works
  }
  for (int i = 0; i < 430; ++i)
    cloud_.add_change("note", "INSERT", "n" + std::to_string(i),
                      json{{"id", "n" + std::to_string(i)},
                           {"title", "t"},
                           {"body", 5},
                           {"created_at", "x"},
                           {"updated_at", "2026-01-01T00:00:00.000Z"}});
  cloud_.add_change("contact", "DELETE", "gone", std::nullopt);
  cloud_.add_change("tag", "DELETE", "tag-seed-family", std::nullopt);
  cloud_.add_change("setting", "DELETE", "s1", std::nullopt);
  cloud_.add_change("contact_tag", "DELETE", "x", json{{"contact_id", "gone"}, {"tag_id", "tag-seed-friend"}});
  cloud_.add_change("action", "UPDATE", "no-id-in-data",
                    json{{"title", "a"}, {"status", "inbox"}, {"created_at", "x"}, {"updated_at", "2026-01-01"}});
  cloud_.add_change("reminder", "INSERT", "m1",
                    json{{"id", "m1"},
                         {"trigger_at", "2026-01-05"},
                         {"dismissed", 1},
                         {"dispatched", true},
                         {"kind", "time"},
                         {"created_at", "x"}});
  cloud_.add_change("event", "INSERT", "e1",
                    json{{"id", "e1"},
                         {"title", "t"},
                         {"event_type", "meeting"},
                         {"reminder_lead_minutes", 30.5},
                         {"created_at", "x"},
                         {"updated_at", "2026-01-01"}});
  cloud_.add_change("gadget", "INSERT", "g1", json::object());
  cloud_.add_change("note", "delete", "n1", std::nullopt);

  testing::internal::CaptureStderr();
  auto r = sync_once(c());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error_text() << err;
  EXPECT_EQ(r->pulled, 437u);
  EXPECT_NE(err.find("[sync] apply gadget g1 failed: unknown entity kind: gadget"), std::string::npos);
  EXPECT_NE(err.find("[sync] apply note n1 failed: unknown op: delete"), std::string::npos);
  EXPECT_EQ(key("access_token"), "at-2");
  EXPECT_EQ(key("refresh_token"), "rt-1");
  EXPECT_EQ(key("last_pulled_revision"), "441");
  EXPECT_TRUE(pushed().empty());

  std::vector<int64_t> since;
  for (auto& s : cloud_.requests())
    if (s.path == "/api/sync/pull") since.push_back(json::parse(s.body)["since_revision"].get<int64_t>());
  EXPECT_EQ(since, (std::vector<int64_t>{0, 202, 402}));
  for (auto& s : cloud_.requests())
    if (s.path == "/api/sync/pull") {
      EXPECT_EQ(s.authorization, "Bearer at-2");
    }

  EXPECT_EQ(count("SELECT COUNT(*) FROM Note WHERE body = '5' AND user_id = 'local-default'"), 430);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Contact WHERE id = 'gone' AND deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Tag WHERE id = 'tag-seed-family' AND deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE id = 's1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Action WHERE id = 'no-id-in-data' AND priority = 0"), 1);
  EXPECT_EQ(count("SELECT dismissed * 10 + dispatched FROM Reminder WHERE id = 'm1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Event WHERE id = 'e1' AND reminder_lead_minutes IS NULL"), 1);
  // Unknown kinds and operations are not kept for another try.
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 0);
}

TEST_F(SyncPass, FailedChangesAreRetriedUntilWhatTheyNeedArrives) {
  link();
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  // The link comes before its tag, in one page: applied once the tag is there.
  cloud_.add_change("contact_tag", "INSERT", "x1", json{{"contact_id", "c1"}, {"tag_id", "t-new"}});
  cloud_.add_change("tag", "INSERT", "t-new", json{{"id", "t-new"}, {"name", "新"}, {"created_at", "x"}});
  // And one whose tag arrives only with a later pass.
  cloud_.add_change("contact_tag", "INSERT", "x2", json{{"contact_id", "c1"}, {"tag_id", "t-late"}});
  testing::internal::CaptureStderr();
  auto r = sync_once(c());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->pulled, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE tag_id = 't-new'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 1);

  cloud_.add_change("tag", "INSERT", "t-late", json{{"id", "t-late"}, {"name", "迟"}, {"created_at", "x"}});
  r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->pulled, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE tag_id = 't-late'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 0);

  // One that can never apply is given up after a few passes and never stalls the pull.
  cloud_.add_change("contact_tag", "INSERT", "x3", json{{"contact_id", "c1"}, {"tag_id", "never"}});
  testing::internal::CaptureStderr();
  for (int i = 0; i < kMaxRetryPasses; ++i) ASSERT_TRUE(sync_once(c()).ok());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 0);
  EXPECT_NE(err.find("given up after 5 passes"), std::string::npos) << err;
}

// An update of a row already exchanged that must wait for what it points at (here the interaction's
// new contact) still applies when that arrives in a later pass: the waiting change keeps its server
// revision, so it is not taken for older than the exchange it follows.
TEST_F(SyncPass, AWaitingUpdateOfAnExchangedRowAppliesInALaterPass) {
  link();
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  auto interaction = [](const std::string& contact, const std::string& summary) {
    return json{{"id", "i1"}, {"contact_id", contact}, {"occurred_at", "2026-01-02T00:00:00.000Z"},
                {"summary", summary}, {"source", "manual"}, {"created_at", "2026-01-02T00:00:00.000Z"}};
  };
  cloud_.add_change("interaction", "INSERT", "i1", interaction("c1", "first"));
  ASSERT_TRUE(sync_once(c()).ok());
  ASSERT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND contact_id = 'c1'"), 1);

  cloud_.add_change("interaction", "UPDATE", "i1", interaction("c-late", "moved"));
  testing::internal::CaptureStderr();
  auto r = sync_once(c());
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 1);

  cloud_.add_change("contact", "INSERT", "c-late",
                    json{{"id", "c-late"}, {"name", "迟"}, {"importance", "low"}, {"created_at", "2026-01-01T00:00:00.000Z"},
                         {"updated_at", "2026-01-01T00:00:00.000Z"}});
  r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND contact_id = 'c-late' AND summary = 'moved'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 0);
}

// A retry table written before it recorded revisions (the next opening gives it the column): its
// changes still apply, judged by whether the local row changed since it was last exchanged.
TEST_F(SyncPass, WaitingChangesOfAnOlderRetryTableStillApply) {
  link();
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  exec("INSERT INTO Tag (id, user_id, name, created_at) VALUES ('t1', 'local-default', '旧', '2026-01-01T00:00:00.000Z')");
  exec("DROP TABLE SyncPullRetry");
  exec("CREATE TABLE SyncPullRetry (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, op TEXT NOT NULL, "
       "row_id TEXT NOT NULL, data TEXT, attempts INTEGER NOT NULL DEFAULT 0, guard TEXT)");
  exec("INSERT INTO SyncPullRetry (kind, op, row_id, data, attempts, guard) VALUES ('contact_tag', 'INSERT', 'x1', "
       "'{\"contact_id\":\"c1\",\"tag_id\":\"t1\"}', 1, NULL)");
  ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
  cloud_.add_change("tag", "INSERT", "t2", json{{"id", "t2"}, {"name", "新"}, {"created_at", "2026-01-01T00:00:00.000Z"}});
  auto r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE contact_id = 'c1' AND tag_id = 't1'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Tag WHERE id = 't2'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('SyncPullRetry') WHERE name = 'revision'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncPullRetry"), 0);
}

// A pulled change is given up at once only when the server sent it broken (ErrorKind::invalid_input);
// one that may apply later, such as a link before its tag, fails with another kind and waits.
TEST_F(SyncPass, OnlyChangesSentBrokenFailAsInvalidInput) {
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  struct Case {
    cloud::ChangeRow row;
    ErrorKind kind;
  } cases[] = {
      {{"gadget", "INSERT", "g1", json::object(), 1}, ErrorKind::invalid_input},
      {{"note", "delete", "n1", std::nullopt, 1}, ErrorKind::invalid_input},
      {{"contact", "UPDATE", "c1", std::nullopt, 1}, ErrorKind::invalid_input},
      {{"contact", "UPDATE", "c1", json::array(), 1}, ErrorKind::invalid_input},
      {{"media", "INSERT", "m1", json{{"id", "m1"}, {"storage_key", "../../etc/passwd"}}, 1}, ErrorKind::invalid_input},
      {{"media", "INSERT", "m2", json{{"id", "m2"}, {"storage_key", "u/avatar/contact/c1/a.png"}, {"filename", "../x"}},
        1},
       ErrorKind::invalid_input},
      {{"contact_tag", "INSERT", "x1", json{{"contact_id", "c1"}, {"tag_id", "not-yet"}}, 1}, ErrorKind::conflict},
  };
  for (const auto& k : cases) {
    auto r = apply_change_row(c(), k.row, kLocalUserId);
    ASSERT_FALSE(r.ok()) << k.row.kind << " " << k.row.op;
    EXPECT_EQ(r.error_kind(), k.kind) << r.error_text();
  }
}

TEST_F(SyncPass, PullKeepsALocalChangeMadeDuringThePass) {
  link();
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  ASSERT_TRUE(sync_once(c()).ok());
  cloud_.add_change("contact", "UPDATE", "c1",
                    json{{"id", "c1"},
                         {"name", "remote"},
                         {"importance", "low"},
                         {"created_at", "x"},
                         {"updated_at", "2026-01-05T00:00:00.000Z"}});
  cloud_.add_change("contact", "DELETE", "c1", std::nullopt);
  // The user edits the contact while the pull request is on the wire.
  cloud_.set_hook("/api/sync/pull", [&](const httplib::Request&, httplib::Response&) {
    sql::Connection other = std::move(open_sync_database_at(dir_ / "dev.db")).value();
    EXPECT_TRUE(
        other.exec("UPDATE Contact SET name = 'mine', updated_at = '2999-01-01T00:00:00.000Z' WHERE id = 'c1'").ok());
    cloud_.set_hook("/api/sync/pull", nullptr);
    return false;
  });
  auto r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Contact WHERE id = 'c1' AND name = 'mine' AND deleted_at IS NULL"), 1);
  cloud_.clear_seen();
  ASSERT_TRUE(sync_once(c()).ok());
  ASSERT_EQ(pushed_of("contact").size(), 1u);
  EXPECT_EQ(pushed_of("contact")[0].rows[0]["name"], "mine");
}

// A change pulled earlier in the pass, or in a pass a moment before, carries the server's
// updated_at, which may be later than the instant this pass began reading (a peer's clock ahead,
// or a change made seconds ago). It is the pass's own write, not the user's: the next change of the
// same row must still apply.
TEST_F(SyncPass, EveryListedChangeEndsAppliedWhateverThePullWroteBefore) {
  link();
  const clock::TimePoint t0 = *clock::parse("2026-03-01T10:00:00.000Z");
  clock::TimePoint now = t0;
  clock::set_now_for_tests([&] { return now; });
  using ms = std::chrono::milliseconds;
  struct Case {
    const char* name;
    ms gap;   // between the pass that pulls the inserts and the one that pulls the rest; 0: one pass
    ms skew;  // how far the other device's clock runs ahead of this one
  } cases[] = {
      {"one pass, changes made a second ago", ms(0), ms(0)},
      {"one pass, peer clock an hour ahead", ms(0), ms(3600000)},
      {"two passes half a second apart", ms(500), ms(0)},
      {"two passes 2 s apart, peer clock 2 s ahead", ms(2000), ms(2000)},
      {"two passes 2 s apart, peer clock a day ahead", ms(2000), ms(86400000)},
  };
  int n = 0;
  for (const auto& k : cases) {
    std::string contact = "c" + std::to_string(n), note = "n" + std::to_string(n++);
    // The other device made each change a second before this device's pass, by its own clock.
    auto peer = [&](int step) { return clock::format_utc(now + k.skew - ms(1000) + ms(step)); };
    cloud_.add_change("contact", "INSERT", contact,
                      json{{"id", contact},
                           {"name", "first"},
                           {"importance", "low"},
                           {"created_at", peer(0)},
                           {"updated_at", peer(0)}});
    cloud_.add_change(
        "note", "INSERT", note,
        json{{"id", note}, {"title", "t"}, {"body", ""}, {"created_at", peer(0)}, {"updated_at", peer(0)}});
    if (k.gap.count() > 0) {
      ASSERT_TRUE(sync_once(c()).ok()) << k.name;
      now += k.gap;
    }
    cloud_.add_change("contact", "UPDATE", contact,
                      json{{"id", contact},
                           {"name", "renamed"},
                           {"importance", "low"},
                           {"created_at", peer(0)},
                           {"updated_at", peer(1)}});
    int64_t last = cloud_.add_change("note", "DELETE", note, std::nullopt);
    auto r = sync_once(c());
    ASSERT_TRUE(r.ok()) << k.name << ": " << r.error_text();
    EXPECT_EQ(r->pulled, k.gap.count() > 0 ? 2u : 4u) << k.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM Contact WHERE id = '" + contact + "' AND name = 'renamed'"), 1) << k.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM Note WHERE id = '" + note + "' AND deleted_at IS NOT NULL"), 1) << k.name;
    EXPECT_EQ(key("last_pulled_revision"), std::to_string(last)) << k.name;
    now += ms(60000);
  }
  // What the pull wrote is the server's own version: it is not sent back, not even a row whose
  // time lies a day ahead of this device's clock (and so ahead of the push cursor for a day).
  for (int pass = 0; pass < 2; ++pass) {
    cloud_.clear_seen();
    ASSERT_TRUE(sync_once(c()).ok());
    EXPECT_TRUE(pushed_of("contact").empty()) << pass;
    EXPECT_TRUE(pushed_of("note").empty()) << pass;
    now += ms(60000);
  }

  // The user's own edit during a pass still wins over a pulled change of that row, and goes with
  // the next push, even for a row the pull wrote a moment before.
  cloud_.add_change("contact", "UPDATE", "c0",
                    json{{"id", "c0"},
                         {"name", "remote"},
                         {"importance", "low"},
                         {"created_at", "x"},
                         {"updated_at", clock::format_utc(now - ms(500))}});
  ASSERT_TRUE(sync_once(c()).ok());
  now += ms(1000);
  cloud_.add_change("contact", "UPDATE", "c0",
                    json{{"id", "c0"},
                         {"name", "remote again"},
                         {"importance", "low"},
                         {"created_at", "x"},
                         {"updated_at", clock::format_utc(now - ms(200))}});
  cloud_.set_hook("/api/sync/pull", [&](const httplib::Request&, httplib::Response&) {
    sql::Connection other = std::move(open_sync_database_at(dir_ / "dev.db")).value();
    EXPECT_TRUE(
        other.execute("UPDATE Contact SET name = 'mine', updated_at = ?1 WHERE id = 'c0'", clock::now_text()).ok());
    cloud_.set_hook("/api/sync/pull", nullptr);
    return false;
  });
  auto r = sync_once(c());
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->pulled, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Contact WHERE id = 'c0' AND name = 'mine'"), 1);
  cloud_.clear_seen();
  now += ms(1000);
  ASSERT_TRUE(sync_once(c()).ok());
  auto contacts = pushed_of("contact");
  ASSERT_EQ(contacts.size(), 1u);
  bool sent = false;
  for (auto& row : contacts[0].rows) sent |= row["id"] == "c0" && row["name"] == "mine";
  EXPECT_TRUE(sent);
  clock::set_now_for_tests(nullptr);
}

TEST_F(SyncPass, FailuresLoseNothingAndKeepCursorsBehindUnsentRows) {
  link();
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  for (int i = 0; i < 600; ++i)
    cloud_.add_change("note", "INSERT", "n" + std::to_string(i),
                      json{{"id", "n" + std::to_string(i)},
                           {"title", "t"},
                           {"body", ""},
                           {"created_at", "x"},
                           {"updated_at", "2026-01-01"}});

  // 401 on a push in the middle of the pass: no pull, no cursor.
  cloud_.set_hook("/api/sync/push", [](auto&, auto& res) {
    res.status = 401;
    res.set_content("token revoked", "text/plain");
    return true;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "push failed (401 Unauthorized): token revoked");
  EXPECT_FALSE(key("last_pushed_at"));
  EXPECT_FALSE(key("last_pulled_revision"));
  cloud_.set_hook("/api/sync/push", nullptr);

  // The pull's third page fails: two pages stay, the cursor holds the second page's revision.
  int pulls = 0;
  cloud_.set_hook("/api/sync/pull", [&](auto&, auto& res) {
    if (++pulls < 3) return false;
    res.status = 500;
    res.set_content("down", "text/plain");
    return true;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "pull failed (500 Internal Server Error): down");
  EXPECT_EQ(key("last_pulled_revision"), "400");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Note"), 400);
  EXPECT_TRUE(key("last_pushed_at"));  // the push phase had finished
  EXPECT_FALSE(key("last_pushed_revision"));

  // A page cut off half way: nothing of it is applied.
  cloud_.set_hook("/api/sync/pull", [](auto&, auto& res) {
    res.set_content_provider(5000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"rows\":[", 9);
      return false;
    });
    return true;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "error decoding response body");
  EXPECT_EQ(key("last_pulled_revision"), "400");

  // A server that says "more" without moving on ends the pull instead of looping.
  cloud_.set_hook("/api/sync/pull", [](auto&, auto& res) {
    res.set_content(R"({"rows":[],"latest_revision":400,"has_more":true})", "application/json");
    return true;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "pull did not advance past revision 400");

  // A page whose revision goes back fails the pass: nothing of it is applied and the cursor stays,
  // so the next pass goes on from where it was instead of pulling the whole history again.
  cloud_.set_hook("/api/sync/pull", [](auto&, auto& res) {
    res.set_content(R"({"rows":[{"kind":"note","op":"INSERT","row_id":"back","revision":7,)"
                    R"("data":{"id":"back","title":"t","body":"","created_at":"x","updated_at":"2026-01-01"}}],)"
                    R"("latest_revision":7,"has_more":false})",
                    "application/json");
    return true;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "pull went back from revision 400 to 7");
  EXPECT_EQ(key("last_pulled_revision"), "400");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Note WHERE id = 'back'"), 0);

  // The server goes away: the pass fails, and the next pass picks up where it stopped.
  cloud_.set_hook("/api/sync/pull", nullptr);
  cloud_.clear_seen();
  ASSERT_TRUE(sync_once(c()).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Note"), 600);
  EXPECT_EQ(key("last_pulled_revision"), "600");
  for (auto& seen : cloud_.requests())
    if (seen.path == "/api/sync/pull") {
      EXPECT_EQ(json::parse(seen.body)["since_revision"], 400);
    }
}

TEST_F(SyncPass, AStuckServerIsCutOffByTheTimeOut) {
  CloudEnv env;
  env.timeout = std::chrono::seconds(1);
  set_cloud_env_for_tests(env);
  link();
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  cloud_.set_hook("/api/sync/push", [](auto&, auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return false;
  });
  EXPECT_EQ(sync_once(c()).error_text(), "error sending request for url (" + cloud_.url() + "/api/sync/push)");
  EXPECT_FALSE(key("last_pushed_at"));
  set_cloud_env_for_tests(CloudEnv{});
}

TEST_F(SyncPass, AvatarBackfillWritesMissingFilesOnly) {
  link();
  ASSERT_TRUE(config_set(c(), "last_pushed_at", "2999").ok());
  {
    std::lock_guard lk(cloud_.mu);
    cloud_.blobs = {{"a1", "png-1"}, {"a3", ""}};
  }
  fs::create_directories(dir_ / "u/avatar/contact/c2");
  { std::ofstream(dir_ / "u/avatar/contact/c2/have.png") << "old"; }
  exec(
      "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, created_at, updated_at) VALUES "
      "('a1', 'local-default', 'avatar', 'contact', 'c1', 'image/png', 'u/avatar/contact/c1/new.png', 'x', 'x'),"
      "('a2', 'local-default', 'avatar', 'contact', 'c2', 'image/png', 'u/avatar/contact/c2/have.png', 'x', 'x'),"
      "('a3', 'local-default', 'avatar', 'contact', 'c3', 'image/png', 'u/avatar/contact/c3/empty.png', 'x', 'x'),"
      "('a4', 'local-default', 'avatar', 'contact', 'c4', 'image/png', 'u/avatar/contact/c4/missing.png', 'x', 'x'),"
      "('b1', 'local-default', 'avatar', 'contact', 'c5', 'image/png', '../escape.png', 'x', 'x'),"
      "('b2', 'local-default', 'avatar', 'contact', 'c5', 'image/png', '/abs.png', 'x', 'x'),"
      "('b3', 'local-default', 'avatar', 'contact', 'c5', 'image/png', 'C:x.png', 'x', 'x'),"
      "('b4', 'local-default', 'avatar', 'contact', 'c5', 'image/png', '', 'x', 'x')");
  exec("UPDATE Media SET deleted_at = 'x' WHERE id = 'b4'");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_once(c()).ok());
  std::string err = testing::internal::GetCapturedStderr();
  auto read = [&](const char* p) {
    std::ifstream f(dir_ / p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_EQ(read("u/avatar/contact/c1/new.png"), "png-1");
  // Owner-only, as everything the app creates.
  auto mode = [&](const char* p) {
    struct stat st {};
    ::stat((dir_ / p).c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode("u/avatar/contact/c1/new.png"), 0600u);
  EXPECT_EQ(mode("u/avatar/contact/c1"), 0700u);
  EXPECT_EQ(read("u/avatar/contact/c2/have.png"), "old");
  EXPECT_TRUE(fs::exists(dir_ / "u/avatar/contact/c3/empty.png"));
  EXPECT_FALSE(fs::exists(dir_ / "u/avatar/contact/c4"));
  EXPECT_NE(err.find("[sync] avatar download a4 failed: media blob fetch failed (404 Not Found)"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[sync] avatar backfill: 2 file(s) fetched"), std::string::npos) << err;
  std::vector<std::string> blobs;
  for (auto& p : cloud_.paths())
    if (p.rfind("/api/media/", 0) == 0) blobs.push_back(p);
  EXPECT_EQ(blobs, (std::vector<std::string>{"/api/media/a1/blob", "/api/media/a3/blob", "/api/media/a4/blob"}));
  for (auto& e : fs::recursive_directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Avatar bytes the server did not get go with a later pass, once; an entry whose picture was
// replaced or deleted meanwhile, or whose file is gone, is dropped without a request.
TEST_F(SyncPass, PendingAvatarBytesAreSentOnceUntilTheServerHasThem) {
  link();
  fs::create_directories(dir_ / "local-default/avatar/contact/c1");
  { std::ofstream(dir_ / "local-default/avatar/contact/c1/a.png") << "png-a"; }
  exec(
      "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, storage_key, filename, created_at, updated_at) VALUES "
      "('live', 'local-default', 'avatar', 'contact', 'c1', 'image/png', 'local-default/avatar/contact/c1/a.png', "
      "'local-default/avatar/contact/c1/a.png', 'x', 'x'),"
      "('gone', 'local-default', 'avatar', 'contact', 'c2', 'image/png', 'local-default/avatar/contact/c2/b.png', "
      "'local-default/avatar/contact/c2/b.png', 'x', 'x'),"
      "('nofile', 'local-default', 'avatar', 'contact', 'c3', 'image/png', 'local-default/avatar/contact/c3/c.png', "
      "'local-default/avatar/contact/c3/c.png', 'x', 'x')");
  exec("UPDATE Media SET deleted_at = 'x' WHERE id = 'gone'");
  ASSERT_TRUE(note_pending_avatar_upload(c(), "live", "local-default/avatar/contact/c1/a.png").ok());
  ASSERT_TRUE(note_pending_avatar_upload(c(), "gone", "local-default/avatar/contact/c2/b.png").ok());
  ASSERT_TRUE(note_pending_avatar_upload(c(), "nofile", "local-default/avatar/contact/c3/c.png").ok());
  ASSERT_TRUE(note_pending_avatar_upload(c(), "replaced", "local-default/avatar/contact/c1/old.png").ok());
  int answered = 0;
  cloud_.set_hook("/api/media", [&](const httplib::Request&, httplib::Response& res) {
    if (answered++ > 0) return false;
    res.status = 503;
    return true;
  });
  auto uploads = [&] {
    std::vector<FakeCloud::Seen> out;
    for (auto& s : cloud_.requests())
      if (s.path == "/api/media") out.push_back(s);
    return out;
  };
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_once(c()).ok());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sync] avatar upload live failed: media upload failed (503 Service Unavailable)"),
            std::string::npos)
      << err;
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncAvatarUpload"), 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(sync_once(c()).ok());
  testing::internal::GetCapturedStderr();
  auto sent = uploads();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_TRUE(sent[1].file);
  EXPECT_EQ(sent[1].file->content, "png-a");
  EXPECT_EQ(sent[1].file->filename, "avatar.png");
  // Kept as sent until the server's own row for the picture comes back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncAvatarUpload WHERE sent = 0"), 0);
  ASSERT_TRUE(sync_once(c()).ok());
  EXPECT_EQ(uploads().size(), 2u);
}

TEST_F(SyncPass, PassesLoginsAndLogoutsOnOneFileTakeTurns) {
  link();
  std::future<Result<CloudSyncResult>> second;
  {
    std::lock_guard held(pass_lock(c()));
    second = std::async(std::launch::async, [&] {
      sql::Connection other = std::move(open_sync_database_at(dir_ / "dev.db")).value();
      return sync_now(other);
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(cloud_.requests().empty());
  }
  ASSERT_TRUE(second.get().ok());

  ASSERT_TRUE(config_set(c(), "recent_files", "[]").ok());
  ASSERT_TRUE(logout(c()).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncState"), 0);
  EXPECT_EQ(sync_now(c()).error_text(), "not linked to a cloud account");
  ASSERT_TRUE(repair_repush(c()).ok());
  EXPECT_EQ(key("last_pushed_at"), "");
}

// After a logout no byte of a token is left on the disk: not in the database's pages, not in pages
// it freed, not in the write-ahead log, while the application's own connection stays open.
TEST_F(SyncPass, LogoutLeavesNoTokenOnTheDisk) {
  std::vector<std::string> tokens = {"tok-access-3f9c1e70", "tok-refresh-77ab0d12"};
  {
    std::lock_guard lk(cloud_.mu);
    cloud_.access_token = tokens[0];
    cloud_.refresh_token = tokens[1];
  }
  ASSERT_TRUE(login_and_first_sync(c(), cloud_.url(), "a@b.c", "secret").ok());
  // Refreshed tokens replace the stored ones, and the editor's recent files grow the table over
  // several pages and shrink it again, moving the tokens between pages.
  for (int i = 0; i < 3; ++i) {
    tokens.push_back("tok-access-rotated-" + std::to_string(i) + "-5d2e");
    ASSERT_TRUE(config_set(c(), "access_token", tokens.back()).ok());
    ASSERT_TRUE(config_set(db_->unlocked_connection(), "recent_files", std::string(20000, 'r')).ok());
    ASSERT_TRUE(config_set(db_->unlocked_connection(), "recent_files", "[]").ok());
  }
  auto on_disk = [&] {
    std::string all;
    for (const char* name : {"dev.db", "dev.db-wal"}) {
      std::ifstream f(dir_ / name, std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(f), {});
    }
    return all;
  };
  std::string before = on_disk();
  ASSERT_NE(before.find(tokens[0]), std::string::npos);  // the test looks where the tokens really are

  sql::Connection other = std::move(open_sync_database_at(dir_ / "dev.db")).value();
  ASSERT_TRUE(logout(other).ok());
  std::string after = on_disk();
  for (const auto& t : tokens) EXPECT_EQ(after.find(t), std::string::npos) << t;
  EXPECT_EQ(*config_get(db_->unlocked_connection(), "access_token"), std::nullopt);
}

// Removals are recorded while a link exists, for the server of that link only: a logout forgets
// them and records no more.
TEST_F(SyncPass, RemovalsAreRecordedOnlyWhileLinked) {
  ASSERT_TRUE(login_and_first_sync(c(), cloud_.url(), "a@b.c", "secret").ok());
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  exec("INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES ('s1', 'local-default', 'k', 'v', "
       "'2026-01-02T00:00:00.000Z'), ('s2', 'local-default', 'k2', 'v', '2026-01-02T00:00:00.000Z')");
  exec("INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 'tag-seed-friend'), "
       "('local-default', 'c1', 'tag-seed-family')");
  exec("DELETE FROM ContactTag WHERE tag_id = 'tag-seed-friend'");
  exec("DELETE FROM Setting WHERE id = 's1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncRemoval"), 2);
  // An edit stamped before the row's current stamp is stamped just after it.
  exec("UPDATE Setting SET value = 'w', updated_at = '2025-01-01T00:00:00.000Z' WHERE id = 's2'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE id = 's2' AND updated_at = '2026-01-02T00:00:00.001Z'"), 1);
  cloud_.clear_seen();
  ASSERT_TRUE(sync_once(c()).ok());
  int removals = 0;
  for (const auto& p : pushed())
    for (const auto& row : p.rows) removals += row.contains("deleted_at") && p.kind != "contact" && p.kind != "tag";
  EXPECT_EQ(removals, 2);

  ASSERT_TRUE(logout(c()).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncRemoval"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'Sync%'"), 0);
  exec("DELETE FROM ContactTag");
  exec("UPDATE Setting SET updated_at = '2020-01-01T00:00:00.000Z' WHERE id = 's2'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncRemoval"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE updated_at = '2020-01-01T00:00:00.000Z'"), 1);
}

// An upgrade that rebuilds tables (a contact table with a notes column, note links and
// interactions before their CHECKs took today's values) drops their triggers with them: a linked
// file gets the link's triggers back in the same opening and goes on recording removals.
TEST_F(SyncPass, AnUpgradeThatRebuildsTablesKeepsTheLinksTriggers) {
  exec("DROP TABLE NoteEntity");
  exec("CREATE TABLE \"NoteEntity\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"note_id\" TEXT NOT NULL REFERENCES "
       "\"Note\"(\"id\") ON DELETE CASCADE, \"user_id\" TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE, "
       "\"entity_type\" TEXT NOT NULL CHECK(\"entity_type\" IN ('contact','project','action','event')), \"entity_id\" "
       "TEXT NOT NULL, \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(\"note_id\", \"entity_type\", "
       "\"entity_id\"))");
  exec("DROP TABLE Interaction");
  exec("CREATE TABLE \"Interaction\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"contact_id\" TEXT, "
       "\"action_id\" TEXT, \"event_id\" TEXT, \"occurred_at\" DATETIME NOT NULL, \"channel\" TEXT, \"summary\" TEXT NOT "
       "NULL, \"source\" TEXT NOT NULL DEFAULT 'manual' CHECK(\"source\" IN ('manual','event','action')), "
       "\"source_ref\" TEXT, \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, \"deleted_at\" TEXT, "
       "\"updated_at\" TEXT)");
  ASSERT_TRUE(login_and_first_sync(c(), cloud_.url(), "a@b.c", "secret").ok());
  exec("ALTER TABLE Contact ADD COLUMN notes TEXT");
  add_contact("c1", "2026-01-02T00:00:00.000Z");
  exec("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n1', 'local-default', 't', 'b', "
       "'2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')");
  exec("INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES ('ne1', 'n1', 'local-default', "
       "'contact', 'c1')");
  exec("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, updated_at) VALUES ('i1', "
       "'local-default', 'c1', '2026-01-02T00:00:00.000Z', 's', '2026-01-02T00:00:00.000Z')");
  auto triggers = [&] {
    std::vector<std::string> out;
    auto st = c().prepare("SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    while (st.ok() && *st->step()) out.push_back(st->text(0));
    return out;
  };
  const auto before = triggers();
  ASSERT_FALSE(before.empty());

  ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
  // The rebuilds ran.
  ASSERT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name = 'notes'"), 0);
  ASSERT_EQ(count("SELECT instr(sql, '''interaction''') > 0 FROM sqlite_master WHERE name = 'NoteEntity'"), 1);
  ASSERT_EQ(count("SELECT instr(sql, '''archive''') > 0 FROM sqlite_master WHERE name = 'Interaction'"), 1);
  EXPECT_EQ(triggers(), before);
  exec("DELETE FROM NoteEntity WHERE id = 'ne1'");
  exec("DELETE FROM Interaction WHERE id = 'i1'");
  exec("DELETE FROM Contact WHERE id = 'c1'");
  EXPECT_EQ(count("SELECT COUNT(*) FROM SyncRemoval WHERE row_key IN ('ne1', 'i1', 'c1') AND sent = 0"), 3);
}

TEST_F(SyncPass, PeriodicLoopRunsAtOnceAndCatchesUpAfterPulledChanges) {
  PeriodicControl control;
  std::thread loop(
      [&] { periodic_sync_loop(dir_ / "dev.db", std::chrono::seconds(60), std::chrono::seconds(0), &control); });
  // Not linked: the loop only waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(control.passes.load(), 0);
  {
    std::lock_guard lk(control.mu);
    control.stop = true;
  }
  control.cv.notify_all();
  loop.join();

  link();
  cloud_.add_change("tag", "INSERT", "t9", json{{"id", "t9"}, {"name", "n"}, {"created_at", "x"}});
  PeriodicControl again;
  testing::internal::CaptureStderr();
  std::thread loop2(
      [&] { periodic_sync_loop(dir_ / "dev.db", std::chrono::seconds(60), std::chrono::seconds(0), &again); });
  for (int i = 0; i < 100 && again.passes.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lk(again.mu);
    again.stop = true;
  }
  again.cv.notify_all();
  loop2.join();
  std::string err = testing::internal::GetCapturedStderr();
  // A pass that pulled one change is followed by the catch-up pass, which pulls nothing.
  EXPECT_EQ(again.passes.load(), 2);
  EXPECT_NE(err.find("[sync] periodic: pushed=4 pulled=1 conflicts=0"), std::string::npos) << err;
  EXPECT_NE(err.find("pulled=0"), std::string::npos) << err;

  std::string missing = (dir_ / "nope.db").string();
  testing::internal::CaptureStderr();
  periodic_sync_loop(missing, std::chrono::seconds(1), std::chrono::seconds(1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[sync] periodic: open db: "), std::string::npos);
}

TEST_F(SyncPass, ApplyingSingleChanges) {
  auto apply = [&](const char* kind, const char* op, const char* row_id, std::optional<json> data) {
    cloud::ChangeRow row{kind, op, row_id, std::move(data), 1};
    auto r = apply_change_row(c(), row, kLocalUserId);
    return r.ok() ? std::string("ok") : r.error_text();
  };
  add_contact("c1", "2026-01-01T00:00:00.000Z");
  exec("UPDATE Contact SET deleted_at = 'd', archived_at = 'a' WHERE id = 'c1'");
  // An insert over an existing row overwrites every listed column: the deletion goes, the archive stays.
  EXPECT_EQ(apply("contact", "INSERT", "c1",
                  json{{"id", "c1"}, {"name", "新"}, {"importance", "high"}, {"created_at", "c"}, {"updated_at", "u"}}),
            "ok");
  EXPECT_EQ(
      count(
          "SELECT COUNT(*) FROM Contact WHERE id = 'c1' AND deleted_at IS NULL AND archived_at = 'a' AND created_at = 'c'"),
      1);
  EXPECT_EQ(apply("entity_links", "INSERT", "l1",
                  json{{"id", "l1"},
                       {"from_type", "contact"},
                       {"from_id", "c1"},
                       {"to_type", "project"},
                       {"to_id", "p"},
                       {"relation_type", "r"},
                       {"role", "x"},
                       {"created_at", "c"}}),
            "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink WHERE id = 'l1'"), 1);
  EXPECT_EQ(apply("entity_link", "DELETE", "l1", std::nullopt), "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM EntityLink"), 0);
  EXPECT_EQ(apply("contact", "UPDATE", "c1", std::nullopt), "no data for contact UPDATE");
  EXPECT_EQ(apply("contact", "UPDATE", "c1", json::array()), "data is not an object");
  EXPECT_EQ(apply("Contact", "UPDATE", "c1", json::object()), "unknown entity kind: Contact");
  EXPECT_EQ(apply("contact", "DELETE", "nobody", std::nullopt), "ok");
  testing::internal::CaptureStderr();
  EXPECT_EQ(apply("contact_tag", "DELETE", "x", json{{"contact_id", "c1"}, {"tag_id", ""}}), "ok");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[sync] ContactTag DELETE missing composite key (row_id=x, missing contact_id or tag_id); skipping"),
            std::string::npos);
  // Another device's row for a setting key this device also has takes its place.
  exec(
      "INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES ('mine', 'local-default', 'theme', 'dark', 'u')");
  EXPECT_EQ(apply("setting", "UPDATE", "theirs",
                  json{{"id", "theirs"}, {"key", "theme"}, {"value", "light"}, {"updated_at", "v"}}),
            "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE key = 'theme' AND id = 'theirs' AND value = 'light'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Setting WHERE key = 'theme'"), 1);
  // A medium as another device pushes it, without its size (an integer is never sent), is stored.
  EXPECT_EQ(apply("media", "INSERT", "m1",
                  json{{"id", "m1"},
                       {"kind", "avatar"},
                       {"owner_type", "contact"},
                       {"owner_id", "c1"},
                       {"mime", "image/png"},
                       {"storage_key", "u/avatar/contact/c1/a.png"},
                       {"created_at", "c"},
                       {"updated_at", "u"}}),
            "ok");
  EXPECT_EQ(count("SELECT size_bytes FROM Media WHERE id = 'm1'"), 0);
  // Interaction and reminder deletions are dated on both columns the tables have.
  exec("INSERT INTO Interaction (id, user_id, occurred_at, summary) VALUES ('i1', 'local-default', 'o', 's')");
  EXPECT_EQ(apply("interaction", "DELETE", "i1", std::nullopt), "ok");
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM Interaction WHERE id = 'i1' AND deleted_at IS NOT NULL AND updated_at = deleted_at"),
      1);
}
