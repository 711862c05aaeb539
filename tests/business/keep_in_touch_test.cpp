/*
 * Checks the keep-in-touch reminder, a Reminder row with the id "kit-" plus the contact's id,
 * whose trigger is the contact's last interaction plus a number of days. The tests write contacts
 * and left-over reminders straight into the database, run the rule for one contact or, through
 * schedule_all, for the whole table, and read the result back with kit_row. Depending on the
 * contact's present state, the rule makes a reminder, leaves it alone or removes it.
 */
#include "business/keep_in_touch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

struct KitRow {
  std::string trigger_at;
  int dispatched = 0;
  int dismissed = 0;
  std::string created_at;
};

// nullopt stands for no row and also for a failing query step. Beyond reading, this checks that
// the row has the expected id and is the contact's single one of this kind, so a left-over row
// fails the test that reads it.
std::optional<KitRow> kit_row(sql::Connection& c, const std::string& contact_id) {
  auto st = c.prepare(
      "SELECT id, trigger_at, dispatched, dismissed, created_at, user_id FROM Reminder WHERE contact_id = ?1 AND kind "
      "= 'keep_in_touch'");
  st->bind(1, contact_id);
  auto r = st->step();
  if (!r.ok() || !*r) return std::nullopt;
  EXPECT_EQ(st->text(0), "kit-" + contact_id);
  // Taken out before the next step moves the statement off this row.
  KitRow k{st->text(1), static_cast<int>(st->int64(2)), static_cast<int>(st->int64(3)), st->text(4)};
  EXPECT_FALSE(*st->step()) << "more than one keep-in-touch row";
  return k;
}

// Runs the body once per zone: the rule works on instants, so the machine's zone must not matter.
template <class F>
void in_zones(F&& body) {
  const char* old = std::getenv("TZ");
  // Copied, because setenv below may overwrite the text that getenv points to. Afterwards old just
  // tells an unset TZ from an empty one.
  std::string saved = old ? old : "";
  for (const char* tz : {"UTC", "Asia/Shanghai", "America/New_York"}) {
    setenv("TZ", tz, 1);
    tzset();
    SCOPED_TRACE(tz);
    body();
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// High importance means 30 days and medium 90, spelled exactly so; other values give no reminder
// of their own. A cadence above 0 overrides them, while 0 or less counts as unset. For offsets the
// instant counts: 23:30:00.25 at -05:00 on 31 December is 04:30:00.250 UTC on 1 January, and one
// day later is 2 January. A cadence of 3,000,000 days is over 8,200 years, which passes the year
// 9999.
TEST(KeepInTouch, TriggerPerImportanceCadenceAndOffset) {
  struct Case {
    std::string importance;
    std::optional<int64_t> cadence;
    std::string last;
    std::optional<std::string> trigger;  // nullopt: no reminder
  } cases[] = {
      {"high", std::nullopt, "2024-01-01T08:00:00.000Z", "2024-01-31T08:00:00.000Z"},
      {"medium", std::nullopt, "2024-01-01T08:00:00.000Z", "2024-03-31T08:00:00.000Z"},
      {"low", std::nullopt, "2024-01-01T08:00:00.000Z", std::nullopt},
      {"urgent", std::nullopt, "2024-01-01T08:00:00.000Z", std::nullopt},
      {"High", std::nullopt, "2024-01-01T08:00:00.000Z", std::nullopt},
      {"low", 7, "2024-01-01T08:00:00.000Z", "2024-01-08T08:00:00.000Z"},
      {"high", 0, "2024-01-01T08:00:00.000Z", "2024-01-31T08:00:00.000Z"},
      {"medium", -4, "2024-01-01T08:00:00.000Z", "2024-03-31T08:00:00.000Z"},
      // Offsets are honoured and the trigger is written in UTC.
      {"high", std::nullopt, "2024-01-01T08:00:00+08:00", "2024-01-31T00:00:00.000Z"},
      {"low", 1, "2024-12-31T23:30:00.25-05:00", "2025-01-02T04:30:00.250Z"},
      // Whole days of 86,400 s: a DST change in between does not shift the wall-clock-free instant.
      {"high", std::nullopt, "2024-03-01T12:00:00-05:00", "2024-03-31T17:00:00.000Z"},
      {"low", 10, "2024-10-30T01:30:00+01:00", "2024-11-09T00:30:00.000Z"},
      {"low", 30, "2024-02-29T00:00:00Z", "2024-03-30T00:00:00.000Z"},
      // Past the representable years: no reminder rather than a broken date.
      {"low", 4'000'000'000LL, "2024-01-01T00:00:00Z", std::nullopt},
      {"low", 3'000'000, "2024-01-01T00:00:00Z", std::nullopt},
  };
  // An ASSERT that fails in this lambda returns from the lambda alone, so in_zones goes on and
  // still restores TZ.
  in_zones([&] {
    // A new database per zone, since the ids c0, c1 and so on are used again.
    auto db = people_db();
    auto& c = db->unlocked_connection();
    int i = 0;
    for (const auto& k : cases) {
      std::string id = "c" + std::to_string(i++);
      SCOPED_TRACE(id + " " + k.importance + " " + k.last);
      put_contact(c, {.id = id, .importance = k.importance, .last = k.last, .cadence = k.cadence});
      // A stale reminder must go when none is wanted.
      exec(c, "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('kit-" + id +
                  "', 'local-default', '" + id + "', 'old', 'keep_in_touch')");
      ASSERT_TRUE(keep_in_touch::reschedule_contact(c, id).ok());
      auto row = kit_row(c, id);
      ASSERT_EQ(row.has_value(), k.trigger.has_value());
      if (row) {
        EXPECT_EQ(row->trigger_at, *k.trigger);
        EXPECT_EQ(row->dispatched, 0);
        EXPECT_EQ(row->dismissed, 0);
      }
    }
  });
}

// A date that can't be read is no reason to drop a reminder, so the old row stays and the call
// still succeeds. An unknown contact is no error either.
TEST(KeepInTouch, UnreadableDateKeepsReminderAndMissingOrDeletedContactLosesIt) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .importance = "high", .last = "yesterday"});
  exec(c,
       "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('kit-a', 'local-default', 'a', "
       "'2020-01-01T00:00:00.000Z', 'keep_in_touch')");
  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, "a").ok());
  EXPECT_EQ(kit_row(c, "a")->trigger_at, "2020-01-01T00:00:00.000Z");

  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, "nobody").ok());
  EXPECT_FALSE(kit_row(c, "nobody"));

  put_contact(c, {.id = "d", .importance = "high"});
  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, "d").ok());
  ASSERT_TRUE(kit_row(c, "d"));
  exec(c, "UPDATE Contact SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE id = 'd'");
  ASSERT_TRUE(keep_in_touch::reschedule_contact_in_tx(c, "d").ok());
  EXPECT_FALSE(kit_row(c, "d"));
}

// A contact never met (NULL last_interaction_at, as legacy rows and sync peers leave it) owes no
// reminder, and it does not stop the start-up pass for everyone else.
TEST(KeepInTouch, AContactNeverMetHasNoReminder) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "met", .importance = "high", .last = "2024-01-01T08:00:00.000Z"});
  put_contact(c, {.id = "never", .importance = "high"});
  exec(c, "UPDATE Contact SET last_interaction_at = NULL WHERE id = 'never'");
  exec(c,
       "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('kit-never', 'local-default', "
       "'never', '2020-01-01T00:00:00.000Z', 'keep_in_touch')");
  auto n = keep_in_touch::schedule_all(c);
  ASSERT_TRUE(n.ok()) << n.error_text();
  EXPECT_FALSE(kit_row(c, "never"));
  ASSERT_TRUE(kit_row(c, "met"));
  EXPECT_EQ(kit_row(c, "met")->trigger_at, "2024-01-31T08:00:00.000Z");
  // Run again with the reminder already gone: finding nothing to remove is a success.
  ASSERT_TRUE(keep_in_touch::reschedule_contact_in_tx(c, "never").ok());
  EXPECT_FALSE(kit_row(c, "never"));
}

// dismissed and dispatched belong to one trigger time. They survive while the computed time is
// unchanged; when it changes, the reminder counts as new and both return to 0. From 1 February
// 2024, 30 days lead to 2 March, as that February has 29.
TEST(KeepInTouch, FlagsSurviveWhileTriggerUnchangedAndOtherKindsAreUntouched) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .importance = "high", .last = "2024-01-01T08:00:00.000Z"});
  // Rows of other kinds for the same contact, one already dismissed, which the rule must neither
  // change nor delete.
  exec(c,
       "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, dismissed) VALUES "
       "('t1', 'local-default', 'a', '2024-05-01T00:00:00.000Z', 'time', 1), "
       "('c1', 'local-default', 'a', '2024-05-01T00:00:00.000Z', 'cadence', 0)");
  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, "a").ok());
  exec(c, "UPDATE Reminder SET dismissed = 1, dispatched = 1 WHERE id = 'kit-a'");

  ASSERT_EQ(keep_in_touch::schedule_all(c).value(), 1u);
  EXPECT_EQ(kit_row(c, "a")->dismissed, 1);
  EXPECT_EQ(kit_row(c, "a")->dispatched, 1);

  // A new last interaction makes it a new reminder.
  exec(c, "UPDATE Contact SET last_interaction_at = '2024-02-01T08:00:00.000Z' WHERE id = 'a'");
  ASSERT_TRUE(keep_in_touch::reschedule_contact_in_tx(c, "a").ok());
  auto row = kit_row(c, "a");
  EXPECT_EQ(row->trigger_at, "2024-03-02T08:00:00.000Z");
  EXPECT_EQ(row->dismissed, 0);
  EXPECT_EQ(row->dispatched, 0);

  exec(c, "UPDATE Contact SET importance = 'low' WHERE id = 'a'");
  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, "a").ok());
  EXPECT_FALSE(kit_row(c, "a"));
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Reminder WHERE kind IN ('time', 'cadence')"), 2);
  EXPECT_EQ(*c.query_int("SELECT dismissed FROM Reminder WHERE id = 't1'"), 1);
}

// The count is of contact rows visited, not of reminders: live, gone and other make 3, though the
// deleted contact ends with none. Contacts of other users are included, and their reminder carries
// the contact's own user.
TEST(KeepInTouch, ScheduleAllVisitsEveryContactRow) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  EXPECT_EQ(keep_in_touch::schedule_all(c).value(), 0u);

  exec(c, "INSERT INTO \"User\" (id, is_local, updated_at) VALUES ('u2', 0, '2024-01-01T00:00:00.000Z')");
  put_contact(c, {.id = "live", .importance = "medium"});
  put_contact(c, {.id = "gone", .importance = "high"});
  exec(c, "UPDATE Contact SET deleted_at = '2024-02-01T00:00:00.000Z' WHERE id = 'gone'");
  put_contact(c, {.id = "other", .importance = "high", .user = "u2"});
  // Left-overs: a second row for a live contact and the reminder of a deleted one.
  exec(c,
       "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES "
       "('stray', 'local-default', 'live', 'x', 'keep_in_touch'), "
       "('kit-gone', 'local-default', 'gone', 'x', 'keep_in_touch')");
  EXPECT_EQ(keep_in_touch::schedule_all(c).value(), 3u);
  EXPECT_TRUE(kit_row(c, "live"));
  EXPECT_FALSE(kit_row(c, "gone"));
  EXPECT_EQ(text_of(c, "SELECT user_id FROM Reminder WHERE id = ?1", "kit-other"), "u2");
  EXPECT_FALSE(c.in_transaction());
}

// Each contact is a unit of its own. Contact a keeps its reminder though b fails, and c has none
// because the pass ends at b instead of skipping it. The checks rest on the visiting order a, b,
// c, which is the order of both the ids and the inserts.
TEST(KeepInTouch, ScheduleAllStopsAtFirstFailureAndKeepsEarlierContacts) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  for (const char* id : {"a", "b", "c"}) put_contact(c, {.id = id, .importance = "high"});
  exec(
      c,
      "CREATE TRIGGER no_b BEFORE INSERT ON Reminder WHEN NEW.contact_id = 'b' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = keep_in_touch::schedule_all(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_text(), "refused");
  EXPECT_TRUE(kit_row(c, "a"));
  EXPECT_FALSE(kit_row(c, "b"));
  EXPECT_FALSE(kit_row(c, "c"));
  EXPECT_FALSE(c.in_transaction());
}

}  // namespace
