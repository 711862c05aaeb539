/*
 * Exercises the sync settings kept as key/value rows in a scratch database, then what is derived
 * from them: revision numbers, link state, the server address and the status JSON. Each fixture
 * test starts on its own newly opened database, writes through the config functions or raw SQL,
 * and reads back through get() and rows(). The cloud environment is set apart from the connection
 * and is not undone by the fixture, so the test that uses it sets an empty one first and last.
 */
#include <gtest/gtest.h>

#include "store/database.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"
#include "sync/config.h"

using namespace lumaret;

namespace {

class SyncStateTable : public ::testing::Test {
 protected:
  // A fatal assertion inside the helper returns only from the helper. The wrapper makes SetUp stop
  // too, so that no test body runs with db_ still null.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_)); }
  sql::Connection& c() { return db_->unlocked_connection(); }
  // A failed read also comes back as nullopt, like an absent key, but it is recorded as a test
  // failure first, so an error cannot pass for absence.
  std::optional<std::string> get(const std::string& key) {
    auto r = config_get(c(), key);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : std::nullopt;
  }
  // Dereferences the result unchecked, so the table must exist when this is called.
  int64_t rows() { return *c().query_int("SELECT COUNT(*) FROM SyncState"); }

  // Declared before db_ so that it is destroyed after it: the database closes while its directory
  // object still exists.
  testing_support::ScratchDir dir_{"config"};
  std::unique_ptr<Database> db_;
};

}  // namespace

TEST_F(SyncStateTable, AbsentEmptyAndReplacedValues) {
  EXPECT_EQ(get("server_url"), std::nullopt);

  ASSERT_TRUE(config_set(c(), "access_token", "").ok());
  // A stored empty string stays distinct from a key that was never set.
  EXPECT_EQ(get("access_token"), std::optional<std::string>(""));

  ASSERT_TRUE(config_set(c(), "device_id", "one").ok());
  ASSERT_TRUE(config_set(c(), "device_id", "two").ok());
  EXPECT_EQ(get("device_id"), std::optional<std::string>("two"));
  // Three writes leave two rows, access_token and device_id, because the second device_id write
  // replaced the first.
  EXPECT_EQ(rows(), 2);

  // Keys compare byte for byte.
  ASSERT_TRUE(config_set(c(), "Device_ID", "other").ok());
  EXPECT_EQ(get("device_id"), std::optional<std::string>("two"));
  EXPECT_EQ(rows(), 3);
}

TEST_F(SyncStateTable, DeleteAndClear) {
  // Deleting an absent key counts as success.
  ASSERT_TRUE(config_delete(c(), "never-set").ok());
  for (const char* k : {"server_url", "refresh_token", "recent_files", "service_key"})
    ASSERT_TRUE(config_set(c(), k, "v").ok());

  ASSERT_TRUE(config_delete(c(), "server_url").ok());
  EXPECT_EQ(get("server_url"), std::nullopt);
  EXPECT_EQ(get("recent_files"), std::optional<std::string>("v"));

  ASSERT_TRUE(config_clear(c()).ok());
  EXPECT_EQ(rows(), 0);
  for (const char* k : {"refresh_token", "recent_files", "service_key"}) EXPECT_EQ(get(k), std::nullopt) << k;
}

TEST_F(SyncStateTable, NonTextValueReadsAsText) {
  // Raw SQL offers an integer literal, where config_set is given text.
  ASSERT_TRUE(c().exec("INSERT INTO SyncState (key, value) VALUES ('last_pulled_revision', 42)").ok());
  EXPECT_EQ(get("last_pulled_revision"), std::optional<std::string>("42"));
}

TEST_F(SyncStateTable, MissingTableIsAnErrorForEveryOperation) {
  ASSERT_TRUE(c().exec("DROP TABLE SyncState").ok());
  EXPECT_EQ(config_get(c(), "k").error_text(), "no such table: SyncState");
  EXPECT_EQ(config_set(c(), "k", "v").error_text(), "no such table: SyncState");
  EXPECT_EQ(config_delete(c(), "k").error_text(), "no such table: SyncState");
  EXPECT_EQ(config_clear(c()).error_text(), "no such table: SyncState");
}

TEST(RevisionText, OnlyPlainSignedDecimalsCount) {
  // Both ends of the int64 range parse, and one past the maximum gives nullopt instead of wrapping
  // or clamping.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {{"42", 42},
                                                                  {"+42", 42},
                                                                  {"-7", -7},
                                                                  {" 42", std::nullopt},
                                                                  {"4 2", std::nullopt},
                                                                  {"42 ", std::nullopt},
                                                                  {"0x10", std::nullopt},
                                                                  {"", std::nullopt},
                                                                  {"-", std::nullopt},
                                                                  {"9223372036854775807", INT64_MAX},
                                                                  {"9223372036854775808", std::nullopt},
                                                                  {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_revision(text), want) << text;
}

TEST_F(SyncStateTable, LinkStateAndStatus) {
  set_cloud_env_for_tests(CloudEnv{});
  EXPECT_FALSE(*is_linked(c()));
  EXPECT_EQ(resolve_server_url(c()), kDefaultServerUrl);
  // Resolving fell back to the default address without storing it.
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(
      serialize_cloud_status(read_cloud_status(c())),
      R"({"linked":false,"server_url":null,"user_email":null,"last_pulled_revision":0,"last_pushed_revision":0})");

  // Being linked depends on both keys being present, not on their content: an empty server_url
  // alone is not enough, and adding an empty access_token completes the link.
  ASSERT_TRUE(config_set(c(), "server_url", "").ok());
  EXPECT_FALSE(*is_linked(c()));
  ASSERT_TRUE(config_set(c(), "access_token", "").ok());
  EXPECT_TRUE(*is_linked(c()));
  EXPECT_EQ(resolve_server_url(c()), kDefaultServerUrl);
  EXPECT_EQ(get("server_url"), std::optional<std::string>(""));
  ASSERT_TRUE(config_set(c(), "last_pulled_revision", "12").ok());
  // Not a number, so the status reports 0 for it, while the "12" beside it is reported as 12.
  ASSERT_TRUE(config_set(c(), "last_pushed_revision", "x").ok());
  EXPECT_EQ(serialize_cloud_status(read_cloud_status(c())),
            R"({"linked":true,"server_url":"","user_email":null,"last_pulled_revision":12,"last_pushed_revision":0})");

  // The legacy address is replaced in place; the same address written differently is not.
  ASSERT_TRUE(config_set(c(), "server_url", std::string(kLegacyServerUrl) + "/").ok());
  EXPECT_EQ(resolve_server_url(c()), std::string(kLegacyServerUrl) + "/");
  ASSERT_TRUE(config_set(c(), "server_url", kLegacyServerUrl).ok());
  EXPECT_EQ(resolve_server_url(c()), kDefaultServerUrl);
  EXPECT_EQ(get("server_url"), std::optional<std::string>(kDefaultServerUrl));

  // The environment's address is used, never stored.
  CloudEnv env;
  env.server_url = "http://127.0.0.1:9/sub";
  set_cloud_env_for_tests(env);
  // The legacy replacement above left the default address stored. With that row gone, the nullopt
  // below proves that resolving wrote nothing.
  ASSERT_TRUE(config_delete(c(), "server_url").ok());
  EXPECT_EQ(resolve_server_url(c()), "http://127.0.0.1:9/sub");
  EXPECT_EQ(get("server_url"), std::nullopt);
  // A login to the default address goes to the environment's; any other address is kept.
  EXPECT_EQ(login_server_url(kDefaultServerUrl), "http://127.0.0.1:9/sub");
  EXPECT_EQ(login_server_url("https://other.example"), "https://other.example");
  EXPECT_EQ(login_server_url(std::string(kDefaultServerUrl) + "/"), std::string(kDefaultServerUrl) + "/");
  set_cloud_env_for_tests(CloudEnv{});
  EXPECT_EQ(login_server_url(kDefaultServerUrl), kDefaultServerUrl);
}
