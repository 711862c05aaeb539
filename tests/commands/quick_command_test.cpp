// quick_parse through the dispatcher: which contacts it loads, the clock it reads, its answer's shape.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/people_fixture.h"
#include "host/dispatcher.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

class QuickCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state borrows a plain pointer while db_ owns the database. Being declared before state_,
    // db_ is also destroyed after it.
    db_ = fixture::people_db();
    state_.db = db_.get();
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }

  Reply call(const Json& args) {
    // The callback writes into a local, so the command has to answer before invoke_command
    // returns. The placeholder text shows up in a failure if no answer came.
    Reply out{false, "<no answer>"};
    invoke_command(state_, "quick_parse", object_args(args), [&](Reply r) { out = std::move(r); });
    return out;
  }
  // The default list holds a name that matches nobody in these tests. Matching works from the
  // stored contacts, so any non-empty list is enough to switch it on.
  Json parse(const std::string& text, Json names = Json::array({"x"})) {
    Reply r = call({{"user_id", "local-default"}, {"text", text}, {"contact_names", names}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }

  fixture::FixedClock clock_{"2024-05-06T06:35:00.000Z"};
  std::unique_ptr<Database> db_;
  AppState state_;
};

TEST_F(QuickCommand, AnswersTheWholeProposalInItsKeyOrder) {
  fixture::put_contact(conn(), {.id = "c-zhang", .nickname = "张三"});
  // From the fixed 6 May, 明天 is 7 May and 下午3点 is 15:00. The summary loses the closing full stop
  // while raw keeps the text as sent.
  Reply r = call({{"user_id", "local-default"}, {"text", "明天下午3点和张三开会。"}, {"contact_names", {"张三"}}});
  ASSERT_TRUE(r.ok) << r.body;
  // The tests run with TZ=UTC: 15:00 local is 15:00Z.
  EXPECT_EQ(r.body, R"({"kind":"event","kind_score":0.9,"due":"2024-05-07T15:00:00Z","contact_id":"c-zhang",)"
                    R"("contact_match_score":1.0,"summary":"明天下午3点和张三开会","raw":"明天下午3点和张三开会。",)"
                    R"("confidence":0.97})");
}

// The same sentence is parsed twice: an empty list gives null and a score of 0, and the default
// list finds the contact.
TEST_F(QuickCommand, AnEmptyNameListMatchesNoContact) {
  fixture::put_contact(conn(), {.id = "c-zhang", .nickname = "张三"});
  Json p = parse("和张三吃饭", Json::array());
  EXPECT_TRUE(p["contact_id"].is_null());
  EXPECT_EQ(p["contact_match_score"], 0.0);
  EXPECT_EQ(parse("和张三吃饭")["contact_id"], "c-zhang");
}

TEST_F(QuickCommand, OnlyTheFiftyNewestLiveContactsOfTheUserCount) {
  // c00 is the oldest of 51: it falls outside the newest 50.
  for (int i = 0; i <= 50; ++i) {
    char id[16], at[48];  // room for any int, as the compiler counts
    std::snprintf(id, sizeof id, "c%02d", i);
    std::snprintf(at, sizeof at, "2024-01-01T00:%02d:00.000Z", i);
    fixture::put_contact(conn(), {.id = id, .nickname = std::string("人") + id, .created = at});
  }
  // Both are newer than the 51 others. If deleted or foreign contacts took places among the fifty,
  // c01 would drop out, so finding c01 shows that they are filtered out before the limit applies.
  fixture::put_contact(conn(), {.id = "gone", .nickname = "已删", .created = "2024-02-01T00:00:00.000Z"});
  fixture::exec(conn(), "UPDATE Contact SET deleted_at = '2024-03-01T00:00:00.000Z' WHERE id = 'gone'");
  fixture::put_contact(
      conn(), {.id = "other", .nickname = "别人", .created = "2024-02-01T00:00:00.000Z", .user = "someone-else"});

  struct Case {
    const char* text;
    const char* want;  // "" for no contact
  } cases[] = {{"找人c01", "c01"}, {"找人c50", "c50"}, {"人c00", ""}, {"已删", ""}, {"别人", ""}};
  for (const auto& c : cases) {
    Json p = parse(c.text);
    EXPECT_EQ(p["contact_id"].is_null() ? "" : p["contact_id"].get<std::string>(), c.want) << c.text;
  }
}

TEST_F(QuickCommand, AContactWithoutANicknameIsSkippedNotAFailure) {
  // The nickname is set to NULL after the insert, leaving just a name. That name comes first in
  // the text, yet the answer is the other contact.
  fixture::put_contact(conn(), {.id = "c-old", .nickname = "x"});
  fixture::exec(conn(), "UPDATE Contact SET nickname = NULL, name = '王五' WHERE id = 'c-old'");
  fixture::put_contact(conn(), {.id = "c-li", .nickname = "李四", .created = "2024-02-01T00:00:00.000Z"});
  Json p = parse("王五和李四");
  EXPECT_EQ(p["contact_id"], "c-li");
}

TEST_F(QuickCommand, ReadsTheProgramClock) {
  // A day without a time keeps the clock's hour and drops its minutes: 06:35 becomes 06:00.
  EXPECT_EQ(parse("今天")["due"], "2024-05-06T06:00:00Z");
  // A second fixed clock takes over while it is in scope. Tomorrow from 23:10 on 31 December also
  // crosses into the next year.
  fixture::FixedClock later("2024-12-31T23:10:00.000Z");
  EXPECT_EQ(parse("明天")["due"], "2025-01-01T23:00:00Z");
}

TEST_F(QuickCommand, ArgumentAndLockFailures) {
  Reply r = call({{"user_id", "local-default"}, {"text", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("contact_names"), std::string::npos) << r.body;
  r = call({{"user_id", "local-default"}, {"text", 5}, {"contact_names", Json::array()}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.body.find("`text`"), std::string::npos) << r.body;
  // Poisoning comes last because a later command on this database would meet the same lock error.
  db_->poison_for_tests();
  r = call({{"user_id", "local-default"}, {"text", "x"}, {"contact_names", Json::array()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "poisoned lock: another task failed inside");
}

}  // namespace
