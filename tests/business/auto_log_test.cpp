/*
 * Checks the pass that moves contacts' last interaction time forward to the end of recently ended
 * events they took part in, and brings their keep-in-touch reminders up to date. Events and
 * participant links are written with plain SQL, one run is made at a fixed clock, and the
 * contacts, reminders and returned count are then compared. A second run must change nothing.
 */
#include "business/auto_log.h"

#include <gtest/gtest.h>

#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

// Seven days in seconds. With the clock at 2024-05-10T12:00Z the window opens at
// 2024-05-03T12:00Z.
constexpr uint64_t kWeek = 604800;

struct Ev {
  std::string id;
  std::string end_at;
  std::vector<std::string> participants;
  // Pasted unescaped after SET, so it must be valid SQL.
  std::string extra = "";  // more SET clauses
  std::string link_user = "local-default";
};

// The event is always the local user's; only the links take link_user, which lets a test build an
// event whose participants were linked by someone else. A link's id is the event id followed by
// the contact id, so a contact may be named only once per event.
void put_event(sql::Connection& c, const Ev& e) {
  exec(c, "INSERT INTO \"Event\" (id, user_id, title, event_type, end_at, created_at, updated_at) VALUES ('" + e.id +
              "', 'local-default', 't', 'meeting', '" + e.end_at + "', 'x', 'x')");
  if (!e.extra.empty()) exec(c, "UPDATE \"Event\" SET " + e.extra + " WHERE id = '" + e.id + "'");
  for (const auto& p : e.participants)
    exec(c, "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type) VALUES ('" + e.id +
                p + "', '" + e.link_user + "', 'event', '" + e.id + "', 'contact', '" + p + "', 'participated')");
}

std::string last_of(sql::Connection& c, const std::string& id) {
  return text_of(c, "SELECT last_interaction_at FROM Contact WHERE id = ?1", id);
}

TEST(AutoLog, MovesParticipantsForwardOnlyAndOnce) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  FixedClock clk("2024-05-10T12:00:00.000Z");
  exec(c, "INSERT INTO \"User\" (id, is_local, updated_at) VALUES ('u2', 0, 'x')");
  // who: last_interaction_at before the run
  put_contact(c, {.id = "old", .importance = "high", .last = "2024-04-01T00:00:00.000Z"});
  put_contact(c, {.id = "recent", .importance = "high", .last = "2024-05-09T00:00:00.000Z"});
  put_contact(c, {.id = "null"});
  exec(c, "UPDATE Contact SET last_interaction_at = NULL WHERE id = 'null'");
  // Text order would call this later than the event; as an instant it is earlier (02:00Z).
  put_contact(c, {.id = "offset", .last = "2024-05-08T10:00:00+08:00"});
  put_contact(c, {.id = "twice", .last = "2024-01-01T00:00:00.000Z"});
  put_contact(c, {.id = "untouched", .last = "2024-01-01T00:00:00.000Z"});
  put_contact(c, {.id = "foreign", .importance = "high", .last = "2024-01-01T00:00:00.000Z", .user = "u2"});

  put_event(c, {"monday", "2024-05-06T10:00:00.000Z", {"twice"}});
  put_event(c, {"wednesday", "2024-05-08T05:00:00.000Z", {"old", "recent", "null", "offset", "twice", "foreign"}});
  // None of these count: too old, not ended, no participants, deleted, links of another user.
  put_event(c, {"stale", "2024-05-02T11:59:59.000Z", {"untouched"}});
  // Ends exactly at the clock's instant, which still counts as not ended.
  put_event(c, {"future", "2024-05-10T12:00:00.000Z", {"untouched"}});
  put_event(c, {"lonely", "2024-05-09T00:00:00.000Z", {}});
  put_event(c, {"deleted", "2024-05-09T00:00:00.000Z", {"untouched"}, "deleted_at = '2024-05-09T01:00:00.000Z'"});
  put_event(c, {"alien", "2024-05-09T00:00:00.000Z", {"untouched"}, "", "u2"});
  // Archived events still count: the start-up sweep archives before this pass runs.
  put_event(c, {"archived", "2024-05-04T00:00:00+02:00", {"untouched"}, "archived_at = '2024-05-05T00:00:00.000Z'"});

  auto n = auto_log::run(c, kWeek);
  ASSERT_TRUE(n.ok()) << n.error_text();
  // The count is of moves, not of contacts: "twice" is moved by monday and again by wednesday.
  // That needs the earlier event to be handled first; in the other order monday would find a later
  // time already stored and the total would be 5.
  EXPECT_EQ(*n, 6u);  // monday: twice; wednesday: old, null, offset, twice; archived: untouched
  EXPECT_EQ(last_of(c, "old"), "2024-05-08T05:00:00.000Z");
  // The event ended on 8 May, before the stored 9 May, and a contact is never moved back.
  EXPECT_EQ(last_of(c, "recent"), "2024-05-09T00:00:00.000Z");
  EXPECT_EQ(last_of(c, "null"), "2024-05-08T05:00:00.000Z");
  EXPECT_EQ(last_of(c, "offset"), "2024-05-08T05:00:00.000Z");
  EXPECT_EQ(last_of(c, "twice"), "2024-05-08T05:00:00.000Z");
  // Midnight at +02:00 on 4 May is 22:00Z on 3 May, ten hours inside the window, and is stored as
  // UTC.
  EXPECT_EQ(last_of(c, "untouched"), "2024-05-03T22:00:00.000Z");
  EXPECT_EQ(last_of(c, "foreign"), "2024-01-01T00:00:00.000Z");
  // Thirty days after the last interaction: 8 May 05:00Z gives 7 June 05:00Z. The reminder of
  // "recent" is also set, from its unchanged 9 May, so it does not depend on a move.
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-old"), "2024-06-07T05:00:00.000Z");
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-recent"), "2024-06-08T00:00:00.000Z");
  // The other user's contact is not moved, but its reminder is brought up to date.
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-foreign"), "2024-01-31T00:00:00.000Z");
  // Only the contact's time moves; no Interaction row is written for it.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Interaction"), 0);

  EXPECT_EQ(auto_log::run(c, kWeek).value(), 0u);
  EXPECT_EQ(last_of(c, "old"), "2024-05-08T05:00:00.000Z");
  // The pass must leave no transaction open on the shared connection.
  EXPECT_FALSE(c.in_transaction());
}

TEST(AutoLog, EmptyDatabaseAnswersZero) {
  auto db = people_db();
  EXPECT_EQ(auto_log::run(db->unlocked_connection(), kWeek).value(), 0u);
}

}  // namespace
