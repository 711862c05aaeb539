// A list read either answers every row it should or fails with the error that stopped it: a step
// that fails half-way (a disk or corruption error; here an interrupted read) is never a shorter
// list. A row that cannot be read for its own reason is left out, counted and logged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

const std::string kUser = "local-default";

// Interrupts the connection's statements once `budget` virtual-machine steps have run.
struct Interrupt {
  explicit Interrupt(sqlite3* db, long budget) : db_(db), left_(budget) {
    sqlite3_progress_handler(db_, 1, &Interrupt::tick, this);
  }
  ~Interrupt() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  static int tick(void* self) {
    auto* i = static_cast<Interrupt*>(self);
    return --i->left_ < 0 ? 1 : 0;
  }
  sqlite3* db_;
  long left_;
};

// How many steps a call takes when nothing stops it.
long steps_of(sqlite3* db, const std::function<void()>& call) {
  long steps = 0;
  sqlite3_progress_handler(
      db, 1, [](void* n) { return ++*static_cast<long*>(n), 0; }, &steps);
  call();
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  return steps;
}

class ListReads : public fixture::CommandTest {
 protected:
  void SetUp() override {
    fixture::CommandTest::SetUp();
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      Json c = ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "找" + n}}}});
      Json e = ok("create_event", {{"input",
                                    {{"user_id", kUser},
                                     {"title", "找会" + n},
                                     {"type", "会议"},
                                     {"start_at", "2030-01-0" + std::to_string(i + 1) + "T10:00:00.000Z"}}}});
      ok("create_action", {{"input", {{"user_id", kUser}, {"title", "找事" + n}}}});
      ok("create_project", {{"input", {{"user_id", kUser}, {"title", "找项" + n}, {"template", "general"}}}});
      ok("create_reminder",
         {{"input", {{"user_id", kUser}, {"trigger_at", "2030-02-0" + std::to_string(i + 1) + "T00:00:00Z"}}}});
      ok("create_note", {{"input",
                          {{"user_id", kUser},
                           {"title", "找笔记" + n},
                           {"body", "b"},
                           {"entity_links",
                            {{{"entity_type", "event"}, {"entity_id", e["id"]}},
                             {{"entity_type", "contact"}, {"entity_id", c["id"]}}}}}}});
      events_.push_back(e["id"]);
      contacts_.push_back(c["id"]);
    }
  }
  std::vector<std::string> events_, contacts_;
};

// Every list command, cut off after each possible number of steps: each answer is an error or the
// whole list, never fewer rows.
TEST_F(ListReads, AStepThatFailsFailsTheListInsteadOfShorteningIt) {
  struct Case {
    const char* command;
    Json args;
    std::function<size_t(const Json&)> count;
  };
  auto size = [](const Json& j) { return j.size(); };
  const std::vector<Case> cases = {
      {"list_events", {{"user_id", kUser}}, size},
      {"list_actions", {{"user_id", kUser}}, size},
      {"list_projects", {{"params", {{"user_id", kUser}}}}, size},
      {"list_reminders", {{"user_id", kUser}}, size},
      {"list_notes", {{"input", {{"user_id", kUser}}}}, [](const Json& j) { return j[0].size(); }},
      {"list_note_backlinks",
       {{"input", {{"user_id", kUser}, {"entity_type", "event"}, {"entity_id", events_[0]}}}},
       size},
      {"search",
       {{"user_id", kUser}, {"query", "找"}},
       [](const Json& j) {
         size_t n = 0;
         for (const auto& [kind, list] : j.items()) n += list.size();
         return n;
       }},
      {"entity_graph",
       {{"input", {{"user_id", kUser}, {"entity_type", "contact"}, {"entity_id", contacts_[0]}}}},
       [](const Json& j) { return j["nodes"].size(); }},
  };
  sqlite3* db = conn().raw();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    Reply whole = call(k.command, k.args);
    ASSERT_TRUE(whole.ok) << whole.body;
    const size_t all = k.count(Json::parse(whole.body));
    ASSERT_GT(all, 0u) << whole.body;
    const long steps = steps_of(db, [&] { call(k.command, k.args); });
    ASSERT_GT(steps, 0);
    int failed = 0;
    for (long budget = 0; budget < steps; ++budget) {
      Reply r;
      {
        Interrupt cut(db, budget);
        r = call(k.command, k.args);
      }
      if (!r.ok) {
        EXPECT_EQ(r.body, "interrupted") << budget;
        ++failed;
        continue;
      }
      EXPECT_EQ(k.count(Json::parse(r.body)), all) << "cut after " << budget << " of " << steps << " steps";
    }
    EXPECT_GT(failed, 0);
  }
}

// A row that cannot be read (a NULL where the record needs text) is left out of the list, and the
// list says on standard error how many it left out and why.
TEST_F(ListReads, ARowThatCannotBeReadIsLeftOutCountedAndLogged) {
  sqlite3* db = conn().raw();
  struct Case {
    const char* command;
    Json args;
    const char* damage;
    size_t left;
  } cases[] = {
      {"list_events", {{"user_id", kUser}}, "UPDATE Event SET start_at = NULL WHERE title = '找会1'", 2},
      {"list_actions", {{"user_id", kUser}}, "UPDATE Action SET priority = 'high' WHERE title = '找事1'", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.command);
    ASSERT_EQ(sqlite3_exec(db, k.damage, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    ::testing::internal::CaptureStderr();
    Json list = ok(k.command, k.args);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.size(), k.left);
    EXPECT_NE(err.find("[list] left out 1 unreadable row: Invalid column type"), std::string::npos) << err;
  }
}

}  // namespace
