/*
 * Checks the recent-files list through a scratch database. The fixture opens the database and
 * replaces the clock with now_, so each stored time is known in advance. One test adds paths and
 * looks at order, duplicates, the cap and the stored text; the other writes raw values under
 * kRecentFilesKey and reads them back through the normal loader.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "files/recent.h"
#include "store/sync_state.h"
#include "support/scratch_db.h"

namespace lumaret {
namespace {

class RecentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testing_support::open_scratch_database(dir_, db_));
    // The callback reads now_ at each call, so raising now_ moves the clock. It captures this, so
    // TearDown has to remove it before the fixture is destroyed.
    lumaret::clock::set_now_for_tests([this] { return lumaret::clock::TimePoint(std::chrono::milliseconds(now_)); });
  }
  void TearDown() override { lumaret::clock::set_now_for_tests({}); }
  template <class F>
  auto with(F&& f) {
    return db_->with(std::forward<F>(f));
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    auto list = with([](sql::Connection& c) { return Result<std::vector<RecentFile>>(load_recent_files(c)); });
    for (const auto& f : list.value()) out.push_back(f.path);
    return out;
  }
  testing_support::ScratchDir dir_{"recent"};
  std::unique_ptr<Database> db_;
  int64_t now_ = 1700000000000;
};

TEST_F(RecentFiles, NewestFirstWithoutDuplicatesAndAtMostTen) {
  auto add = [&](const std::string& p) {
    // One millisecond per add gives each entry its own time.
    ++now_;
    auto r = with([&](sql::Connection& c) { return add_recent_file(c, p); });
    ASSERT_TRUE(r.ok()) << r.error_text();
  };
  add("/a.md");
  add("/b.md");
  add("/a.md");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a.md", "/b.md"}));
  add("/A.md");
  add("/\\a.md");
  EXPECT_EQ(paths().size(), 4u);
  for (int i = 0; i < 10; ++i) add("/f" + std::to_string(i) + ".md");
  auto list = paths();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "/f9.md");
  EXPECT_EQ(list.back(), "/f0.md");
  auto stored = with([](sql::Connection& c) { return config_get(c, kRecentFilesKey); });
  // f9 is the fifteenth add, hence the time ending in 015. rfind from position 0 tests for a
  // prefix.
  EXPECT_EQ(stored.value()->rfind("[{\"path\":\"/f9.md\",\"last_opened_at\":1700000000015},{\"path\":\"/f8.md\"", 0),
            0u);
}

TEST_F(RecentFiles, DamagedStoredValuesReadAsEmpty) {
  struct Case {
    const char* stored;
    size_t count;
  } cases[] = {
      {R"([{"path":"/x","last_opened_at":1}])", 1},
      {"[{\"path\":\"/x\",\"last_opened_at\":1}]\n", 1},
      {R"([{"last_opened_at":1,"path":"/x","extra":true},["/y",2]])", 2},
      {"[{\"path\":\"/x\",\"last_opened_at\":1}]x", 0},
      {R"({"path":"/x","last_opened_at":1})", 0},
      {"not json", 0},
      {R"([{"path":"/x"}])", 0},
      {R"([{"path":"/x","last_opened_at":"1"}])", 0},
      {R"([["/y",2,3]])", 0},
      {R"([["/y"]])", 0},
      {R"([{"path":"/x","last_opened_at":9223372036854775808}])", 0},
      {R"([{"path":"/x","last_opened_at":1.0}])", 0},
      {R"([{"path":null,"last_opened_at":1}])", 0},
  };
  // One bad entry empties the whole list.
  for (const auto& c : cases) {
    ASSERT_TRUE(with([&](sql::Connection& conn) { return config_set(conn, kRecentFilesKey, c.stored); }).ok());
    EXPECT_EQ(paths().size(), c.count) << c.stored;
  }
  ASSERT_TRUE(with([](sql::Connection& c) { return add_recent_file(c, "/new.md"); }).ok());
  EXPECT_EQ(paths(), std::vector<std::string>{"/new.md"});
  ASSERT_TRUE(with([](sql::Connection& c) { return clear_recent_files(c); }).ok());
  EXPECT_TRUE(paths().empty());
  // Clearing an already empty list also succeeds.
  EXPECT_TRUE(with([](sql::Connection& c) { return clear_recent_files(c); }).ok());
}

}  // namespace
}  // namespace lumaret
