// Action rows: defaults, list order and filters, due times, and the archive transition.
#include <gtest/gtest.h>

#include "business/action.h"
#include "business/people_fixture.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// gtest builds a fresh fixture object for each test, so each test works on its own database,
// holding the contacts c1 (Ann) and c2 (Bob) that the action rows can point to.
class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::put_contact(conn(), {.id = "c1", .nickname = "Ann"});
    fixture::put_contact(conn(), {.id = "c2", .nickname = "Bob"});
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // A failed insert is recorded without stopping the test, and an empty Action comes back, so
  // later checks in the caller may then fail as a consequence.
  Action create(const std::string& title, std::optional<std::string> due = std::nullopt, int64_t priority = 0,
                std::optional<std::string> contact = std::nullopt) {
    CreateActionInput in;
    in.user_id = "local-default";
    in.title = title;
    in.due_at = due;
    in.priority = priority;
    in.contact_id = contact;
    auto a = action::insert_action(conn(), in);
    EXPECT_TRUE(a.ok()) << a.error_text();
    return a.ok() ? *a : Action{};
  }
  // Only the id is filled in. A test sets just the fields it wants changed, and the update leaves
  // the others as stored.
  static UpdateActionInput up(const std::string& id) {
    UpdateActionInput in;
    in.id = id;
    return in;
  }
  Action update(UpdateActionInput in) {
    auto a = action::update_action_fields(conn(), in);
    EXPECT_TRUE(a.ok()) << a.error_text();
    return a.ok() ? *a : Action{};
  }
  std::unique_ptr<Database> db_;
};

TEST_F(Actions, CreateDefaultsAndDueTimes) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Action a = create("买票");
  EXPECT_EQ(a.status, "inbox");
  EXPECT_EQ(a.priority, 0);
  EXPECT_FALSE(a.completed_at);
  EXPECT_EQ(a.created_at, a.updated_at);
  // 08:00 at +08:00 is 00:00Z on the same day, so due times are stored as UTC with milliseconds,
  // whatever offset they came with.
  EXPECT_EQ(create("t", "2024-06-02T08:00:00+08:00").due_at, "2024-06-02T00:00:00.000Z");
  CreateActionInput bad;
  bad.user_id = "local-default";
  bad.title = "t";
  bad.due_at = "下周";
  auto r = action::insert_action(conn(), bad);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error_text().find("无效的时间"), std::string::npos);
  // The copy drops the bad due time so that the contact is the only thing left to fail. An empty
  // contact id is not turned into NULL: it reaches the foreign key as a value that matches no
  // contact.
  CreateActionInput fk = bad;
  fk.due_at.reset();
  fk.contact_id = "";
  EXPECT_EQ(action::insert_action(conn(), fk).error_text(), "FOREIGN KEY constraint failed");
}

// The expected order is undated rows first, then dated ones by due time, with the higher priority
// first inside each group. So early_high (priority 2) precedes early_low (0) on 2 June, and late
// comes last despite its priority of 3.
TEST_F(Actions, ListOrderAndFilters) {
  Action undated_low = create("u-low", std::nullopt, 0);
  Action undated_high = create("u-high", std::nullopt, 3);
  Action late = create("late", "2024-06-03T00:00:00Z", 3);
  Action early_low = create("early-low", "2024-06-02T00:00:00Z", 0, "c1");
  Action early_high = create("early-high", "2024-06-02T00:00:00Z", 2);
  Action arch = create("arch");
  auto ua = up(arch.id);
  ua.archived_at = "2024-06-01T00:00:00.000Z";
  update(ua);
  Action gone = create("gone");
  ASSERT_TRUE(action::soft_delete_action(conn(), gone.id).ok());

  // Filter texts are taken literally: an empty status matches no row, and "TRUE" is not "true", so
  // it lists unarchived rows like the default. A limit of -1 means no limit, while 0 gives an
  // empty list. The soft-deleted row is expected in no case, not even under "all".
  struct Case {
    action::ActionFilter f;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {undated_high.id, undated_low.id, early_high.id, early_low.id, late.id}},
      {{.contact_id = "c1"}, {early_low.id}},
      {{.status = ""}, {}},
      {{.archived = "true"}, {arch.id}},
      {{.archived = "TRUE", .limit = 1}, {undated_high.id}},
      {{.status = "inbox", .archived = "all", .limit = -1},
       {undated_high.id, undated_low.id, arch.id, early_high.id, early_low.id, late.id}},
      {{.limit = 0}, {}},
  };
  for (const auto& k : cases) {
    auto l = action::query_actions(conn(), "local-default", k.f);
    ASSERT_TRUE(l.ok());
    std::vector<std::string> ids;
    for (auto& a : *l) ids.push_back(a.id);
    // Undated rows of equal priority have no fixed order; the cases above avoid such ties.
    EXPECT_EQ(ids, k.want);
  }
  EXPECT_EQ(action::find_action(conn(), gone.id).error_text(), sql::kNoRows);
  EXPECT_EQ(action::find_action(conn(), early_low.id)->contact_nickname, "Ann");
}

TEST_F(Actions, UpdateEdges) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  auto missing = up("missing");
  missing.title = "x";
  EXPECT_EQ(action::update_action_fields(conn(), missing).error_text(), sql::kNoRows);
  Action a = create("t");
  // The clock moves on a day so that the new updated_at differs from the creation time. An update
  // that carries nothing but the id still stamps the row.
  FixedClock later("2024-06-02T00:00:00.000Z");
  Action u = update(up(a.id));
  EXPECT_EQ(u.title, "t");
  EXPECT_EQ(u.updated_at, "2024-06-02T00:00:00.000Z");
  // 12:00 at -04:00 becomes 16:00Z. Setting the status to done does not fill completed_at; a
  // caller has to send that itself.
  auto done = up(a.id);
  done.status = "done";
  done.due_at = "2024-06-05T12:00:00-04:00";
  u = update(done);
  EXPECT_EQ(u.status, "done");
  EXPECT_EQ(u.due_at, "2024-06-05T16:00:00.000Z");
  EXPECT_FALSE(u.completed_at);
  ASSERT_TRUE(action::soft_delete_action(conn(), a.id).ok());
  // Deleting twice succeeds, and the update below still reaches the deleted row and keeps its
  // deletion mark, although find_action no longer returns such a row.
  EXPECT_TRUE(action::soft_delete_action(conn(), a.id).ok());
  auto still = up(a.id);
  still.title = "still";
  EXPECT_TRUE(update(still).deleted_at);
}

// Setting archived_at on an unarchived action writes one Interaction. Its contact is the one in
// the update, else the stored one, else NULL; its time is completed_at, else the archived_at that
// was sent. No clock is fixed here, so the current time could not produce the expected values.
TEST_F(Actions, ArchiveTransitionPicksContactAndTime) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_contact;
    std::optional<std::string> given_contact;
    std::optional<std::string> completed;
    const char* want_contact;
    const char* want_occurred;
  } cases[] = {
      {"stored", "c1", std::nullopt, "2024-05-30T00:00:00.000Z", "c1", "2024-05-30T00:00:00.000Z"},
      {"given", "c1", "c2", std::nullopt, "c2", "2024-06-01T00:00:00.000Z"},
      {"none", std::nullopt, std::nullopt, std::nullopt, "<null>", "2024-06-01T00:00:00.000Z"},
  };
  for (const auto& k : cases) {
    Action a = create(k.name, std::nullopt, 0, k.stored_contact);
    UpdateActionInput in = up(a.id);
    // The field is assigned only when the case gives a contact. Left unset it means "keep the
    // stored one", which is not the same as clearing it.
    if (k.given_contact) in.contact_id = *k.given_contact;
    in.completed_at = k.completed;
    in.archived_at = "2024-06-01T00:00:00.000Z";
    update(in);
    update(in);  // already archived: no second interaction
    EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Interaction WHERE action_id = '" + a.id + "'").value(), 1)
        << k.name;
    EXPECT_EQ(
        fixture::text_of(conn(), "SELECT IFNULL(contact_id, '<null>') FROM Interaction WHERE action_id = ?1", a.id),
        k.want_contact)
        << k.name;
    EXPECT_EQ(fixture::text_of(conn(), "SELECT occurred_at FROM Interaction WHERE action_id = ?1", a.id),
              k.want_occurred)
        << k.name;
    // The case name doubles as the action's title, which must come back as the summary. In SQL a
    // NULL in any of the three columns would make the whole joined text NULL, so this also shows
    // that none is missing.
    EXPECT_EQ(fixture::text_of(conn(),
                               "SELECT source || '/' || source_ref || '/' || summary FROM Interaction WHERE "
                               "action_id = ?1",
                               a.id),
              "archive/" + a.id + "/" + k.name);
  }
}

}  // namespace
