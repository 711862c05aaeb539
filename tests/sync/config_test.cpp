#include <gtest/gtest.h>

#include "store/database.h"
#include "support/scratch_db.h"
#include "support/scratch_dir.h"
#include "sync/config.h"

using namespace lumaret;

namespace {

class SyncStateTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
  }
  sql::Connection& c() { return db_->unlocked_connection(); }
  std::optional<std::string> get(const std::string& key) {
    auto r = config_get(c(), key);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : std::nullopt;
  }
  int64_t rows() { return *c().query_int("SELECT COUNT(*) FROM SyncState"); }

  testing_support::ScratchDir dir_{"config"};
  std::unique_ptr<Database> db_;
};

}  // namespace

TEST_F(SyncStateTable, AbsentEmptyAndReplacedValues) {
  EXPECT_EQ(get("server_url"), std::nullopt);

  ASSERT_TRUE(config_set(c(), "access_token", "").ok());
  EXPECT_EQ(get("access_token"), std::optional<std::string>(""));

  ASSERT_TRUE(config_set(c(), "device_id", "one").ok());
  ASSERT_TRUE(config_set(c(), "device_id", "two").ok());
  EXPECT_EQ(get("device_id"), std::optional<std::string>("two"));
  EXPECT_EQ(rows(), 2);

  // Keys compare byte for byte.
  ASSERT_TRUE(config_set(c(), "Device_ID", "other").ok());
  EXPECT_EQ(get("device_id"), std::optional<std::string>("two"));
  EXPECT_EQ(rows(), 3);
}

TEST_F(SyncStateTable, DeleteAndClear) {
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
