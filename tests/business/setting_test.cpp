/*
 * Checks the settings store from two sides: its row functions on a scratch database, and its
 * commands through the dispatcher, where the exact reply text counts. Each test gets its own
 * directory, database and AppState; state_ only points at the database that db_ owns. Tests that
 * look at times pin the clock first, and TearDown releases it. Replies are compared as whole JSON
 * strings, so the order of their keys is checked too.
 */
#include <gtest/gtest.h>

#include "business/setting.h"
#include "core/clock.h"
#include "framework/command.h"
#include "host/dispatcher.h"
#include "records.h"
#include "store/database.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"

using namespace lumaret;
using nlohmann::json;

namespace {

clock::TimePoint at(const char* text) { return *clock::parse(text); }

class SettingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT inside the helper returns only from the helper. This wrapper stops SetUp as well,
    // so state_ is not filled from a database that failed to open.
    ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
    state_.db = db_.get();
  }
  void TearDown() override {
    // The pinned clock is not part of the test object, so without this a later test would still
    // read the old time.
    clock::set_now_for_tests({});
    db_.reset();
  }
  sql::Connection& c() { return db_->unlocked_connection(); }
  void add_user(const char* id) {
    ASSERT_TRUE(c().execute("INSERT INTO \"User\" (id, updated_at) VALUES (?1, 't')", id).ok());
  }
  // A failed write is recorded and replaced by an empty Setting, so the test can go on to its
  // other checks.
  Setting upsert(const std::string& user, const std::string& key, const std::string& value) {
    auto r = upsert_setting_row(c(), user, key, value);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : Setting{};
  }
  std::vector<std::string> keys(const std::string& user) {
    auto r = query_settings(c(), user);
    EXPECT_TRUE(r.ok()) << r.error_text();
    std::vector<std::string> out;
    if (r.ok())
      for (const auto& s : *r) out.push_back(s.key);
    return out;
  }
  int64_t setting_rows() { return *c().query_int("SELECT COUNT(*) FROM Setting"); }
  // Through the dispatcher, as the shell calls: the shared state is checked there first.
  Reply call(const std::string& command, json args) {
    // The reply arrives through a callback that writes to this local, so call() works only while
    // invoke_command answers before it returns. "unanswered" stays in place if the callback never
    // runs.
    Reply out = Reply::error(ErrorKind::failed, "unanswered");
    invoke_command(state_, command, object_args(std::move(args)), [&](Reply r) { out = std::move(r); });
    return out;
  }

  // Declared before db_, so that the directory is destroyed after the database inside it.
  testing_support::ScratchDir dir_{"setting"};
  std::unique_ptr<Database> db_;
  AppState state_;
};

}  // namespace

TEST_F(SettingStore, SecondUpsertKeepsRowAndIdAndTakesNewValueAndTime) {
  clock::set_now_for_tests([] { return at("2024-05-01T08:00:00.123Z"); });
  Setting first = upsert("local-default", "theme", "dark");
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.value, "dark");
  EXPECT_EQ(first.updated_at, "2024-05-01T08:00:00.123Z");

  // This time is given without a fraction but is stored with three digits, as .000Z, the same
  // width as the first one.
  clock::set_now_for_tests([] { return at("2024-05-02T09:00:00Z"); });
  Setting second = upsert("local-default", "theme", "light");
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.value, "light");
  EXPECT_EQ(second.updated_at, "2024-05-02T09:00:00.000Z");
  EXPECT_EQ(setting_rows(), 1);
}

TEST_F(SettingStore, ListsInByteOrderPerUser) {
  add_user("u2");
  for (const char* k : {"b", "a", "B", ""}) upsert("local-default", k, "");
  upsert("u2", "a", "other");

  // Bytes decide the order: the empty key, then "B" (0x42) before "a" (0x61). An order that
  // ignores case would put "B" after "a".
  EXPECT_EQ(keys("local-default"), (std::vector<std::string>{"", "B", "a", "b"}));
  EXPECT_EQ(keys("u2"), std::vector<std::string>{"a"});
  EXPECT_TRUE(keys("no-such-user").empty());
  auto mine = query_settings(c(), "local-default");
  EXPECT_EQ((*mine)[2].value, "");  // the empty value comes back unchanged
}

TEST_F(SettingStore, DatabaseRejectionsWriteNothing) {
  EXPECT_EQ(upsert_setting_row(c(), "ghost", "k", "v").error_text(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(setting_rows(), 0);

  // The upsert needs this unique index to find the row to replace. Without it SQLite rejects the
  // statement itself, so no second row for the same key can slip in.
  ASSERT_TRUE(c().exec("DROP INDEX Setting_user_id_key_key").ok());
  EXPECT_EQ(upsert_setting_row(c(), "local-default", "k", "v").error_text(),
            "ON CONFLICT clause does not match any PRIMARY KEY or UNIQUE constraint");
  EXPECT_EQ(setting_rows(), 0);
}

TEST_F(SettingStore, ValueOfAnotherStorageClassReadsAsText) {
  // updated_at has numeric affinity: a synced row may carry a number there.
  ASSERT_TRUE(c().exec("INSERT INTO Setting VALUES ('s1', 'local-default', 'n', 'v', 1714550400)").ok());
  auto r = query_settings(c(), "local-default");
  ASSERT_TRUE(r.ok()) << r.error_text();
  // The integer 1714550400 is turned into text on reading and comes back quoted, so one such row
  // does not make the whole list fail.
  EXPECT_EQ(to_json(*r), R"([{"id":"s1","user_id":"local-default","key":"n","value":"v","updated_at":"1714550400"}])");
}

TEST_F(SettingStore, CommandsAnswerJson) {
  clock::set_now_for_tests([] { return at("2024-05-01T08:00:00Z"); });
  Reply up = call("upsert_setting", {{"user_id", "local-default"}, {"key", "语言"}, {"value", "zh\"CN\""}});
  ASSERT_TRUE(up.ok) << up.body;
  // The store makes the id, so it has to be read back before the expected text can be built.
  std::string id = query_settings(c(), "local-default")->at(0).id;
  std::string row =
      R"({"id":")" + id +
      R"(","user_id":"local-default","key":"语言","value":"zh\"CN\"","updated_at":"2024-05-01T08:00:00.000Z"})";
  EXPECT_EQ(up.body, row);

  Reply list = call("list_settings", {{"user_id", "local-default"}, {"extra", 1}});
  EXPECT_TRUE(list.ok);
  EXPECT_EQ(list.body, "[" + row + "]");

  // The first round deletes the row and the second finds none. Both answer null, so a delete can
  // be repeated.
  for (const char* key : {"语言", "missing"}) {
    Reply del = call("delete_setting", {{"user_id", "local-default"}, {"key", key}});
    EXPECT_TRUE(del.ok) << del.body;
    EXPECT_EQ(del.body, "null");
  }
  EXPECT_EQ(call("list_settings", {{"user_id", "local-default"}}).body, "[]");
}

TEST_F(SettingStore, CommandFailures) {
  struct Case {
    const char* command;
    json args;
    std::string want;  // the error text, or its start when it ends in "..."
  } cases[] = {
      {"list_settings", json::object(),
       "invalid args `user_id` for command `list_settings`: command list_settings missing required key user_id"},
      {"upsert_setting",
       {{"key", "k"}, {"value", "v"}},
       "invalid args `user_id` for command `upsert_setting`: command upsert_setting missing required key user_id"},
      {"upsert_setting",
       {{"user_id", "local-default"}, {"key", "k"}},
       "invalid args `value` for command `upsert_setting`: command upsert_setting missing required key value"},
      {"delete_setting",
       {{"user_id", "local-default"}, {"key", nullptr}},
       "invalid args `key` for command `delete_setting`: ..."},
      {"upsert_setting", {{"user_id", "ghost"}, {"key", "k"}, {"value", "v"}}, "FOREIGN KEY constraint failed"},
  };
  for (const auto& cs : cases) {
    Reply r = call(cs.command, cs.args);
    EXPECT_FALSE(r.ok) << cs.command;
    std::string want = cs.want;
    // The three dots are cut off and the rest is compared as a prefix, for messages whose ending
    // is not fixed here.
    if (want.ends_with("...")) EXPECT_TRUE(r.body.starts_with(want.substr(0, want.size() - 3))) << r.body;
    else EXPECT_EQ(r.body, want) << cs.command;
  }
  EXPECT_EQ(setting_rows(), 0);

  // The missing state is reported before the arguments are looked at.
  state_.db = nullptr;
  for (const char* command : {"list_settings", "upsert_setting", "delete_setting", "get_local_user"}) {
    Reply r = call(command, json::object());
    EXPECT_EQ(r.body, "state not managed for field `db` on command `" + std::string(command) +
                          "`. You must call `.manage()` before using this command");
  }
  // The pointer is put back before the poisoning, since a null one would be reported first and the
  // lock would never be tried.
  state_.db = db_.get();
  db_->poison_for_tests();
  for (const char* command : {"list_settings", "get_local_user"})
    EXPECT_EQ(call(command, {{"user_id", "local-default"}}).body, "poisoned lock: another task failed inside");
}

TEST_F(SettingStore, LocalUser) {
  std::string email;  // the placeholder address is the seed's own choice
  {
    // The inner block ends this statement before the updates below run on the same connection.
    // ok() is tested first because step() needs a prepared statement.
    auto st = c().prepare("SELECT email FROM \"User\" WHERE id = 'local-default'");
    ASSERT_TRUE(st.ok() && *st->step());
    email = st->text(0);
  }
  Reply fresh = call("get_local_user", json::object());
  EXPECT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.body, R"({"id":"local-default","name":"本地用户","email":)" + JsonWriter::quote(email) + "}");

  // NULL columns are answered as JSON null; the keys are not left out.
  ASSERT_TRUE(c().exec("UPDATE \"User\" SET name = NULL, email = NULL").ok());
  EXPECT_EQ(call("get_local_user", json::object()).body, R"({"id":"local-default","name":null,"email":null})");

  // Only a row marked local counts, even when it is the only row.
  ASSERT_TRUE(c().exec("UPDATE \"User\" SET is_local = 0").ok());
  Reply none = call("get_local_user", json::object());
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.body, "no local user: Query returned no rows");
}
