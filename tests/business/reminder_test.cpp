// Reminder rows: kinds, lists, writes, due-ness by instant and the event's own reminder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <date/tz.h>

#include "business/event.h"
#include "business/people_fixture.h"
#include "business/reminder.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// Each test gets a fresh database with the contact c1, whose nickname the list and the created
// records carry. Tests use create for rows that go through the normal insert, and plain SQL for
// rows the insert would alter or that need flags set in advance.
class Reminders : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::put_contact(conn(), {.id = "c1", .nickname = "老同学"});
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // A kind left out is passed on as absent, so the insert picks its default, which the first test
  // shows to be time. A refused insert fails the test and gives an empty Reminder.
  Reminder create(const std::string& trigger, std::optional<ReminderKind> kind = std::nullopt,
                  std::optional<std::string> contact = std::nullopt) {
    CreateReminderInput in;
    in.user_id = "local-default";
    in.trigger_at = trigger;
    in.kind = kind;
    in.contact_id = contact;
    auto r = reminder::insert_reminder(conn(), in);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : Reminder{};
  }
  // Claiming is a write: the rows returned are marked dispatched, so a second call at the same
  // instant finds none of them. The ids are sorted because the tests compare which reminders were
  // claimed, not their order.
  std::vector<std::string> claim_ids() {
    auto c = reminder::claim_due_reminders(conn());
    EXPECT_TRUE(c.ok()) << c.error_text();
    std::vector<std::string> ids;
    for (auto& r : *c) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::unique_ptr<Database> db_;
};

TEST_F(Reminders, KindsAreKeptAndEveryKindIsListed) {
  FixedClock clock("2026-03-01T00:00:00.000Z");
  Reminder t = create("2026-03-02T00:00:00.000Z");
  Reminder c = create("2026-03-03T00:00:00.000Z", ReminderKind::cadence, "c1");
  EXPECT_EQ(t.kind, ReminderKind::time);
  EXPECT_EQ(c.kind, ReminderKind::cadence);
  EXPECT_EQ(c.contact_nickname, "老同学");
  // A reminder without a contact leaves the nickname key out of its JSON altogether instead of
  // writing null.
  EXPECT_EQ(to_json(t).find("contact_nickname"), std::string::npos);
  // This row is created last but has the earliest trigger, noon on March 1, so finding it first in
  // the list shows the order by trigger_at.
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind, created_at) VALUES ('kit-c1', "
                "'local-default', 'c1', '2026-03-01T12:00:00.000Z', 'keep_in_touch', '2026-01-01T00:00:00.000Z')");
  auto list =
      reminder::query_reminders(conn(), "local-default", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "kit-c1");
  EXPECT_EQ((*list)[0].kind, ReminderKind::keep_in_touch);

  // An update without a kind keeps the stored one, keep_in_touch included.
  UpdateReminderInput up;
  up.id = "kit-c1";
  up.dismissed = true;
  auto u = reminder::update_reminder_fields(conn(), up);
  ASSERT_TRUE(u.ok()) << u.error_text();
  EXPECT_EQ(u->kind, ReminderKind::keep_in_touch);
  EXPECT_TRUE(u->dismissed);
}

// Stored triggers share one form, UTC with three digits of milliseconds. 09:15 at +08:00 becomes
// 01:15Z, and 09:15:00.5 at -05:00 becomes 14:15:00.500Z. Text that is no time, the empty string
// included, is refused with an error.
TEST_F(Reminders, TriggersAreStoredInUtcAndNonTimesRefused) {
  struct Case {
    const char* given;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"2026-03-01T09:15:00+08:00", "2026-03-01T01:15:00.000Z"},
      {"2026-03-01T09:15:00.5-05:00", "2026-03-01T14:15:00.500Z"},
      {"2026-03-01T09:15:00Z", "2026-03-01T09:15:00.000Z"},
      {"tomorrow", nullptr},
      {"", nullptr},
  };
  for (const auto& k : cases) {
    CreateReminderInput in;
    in.user_id = "local-default";
    in.trigger_at = k.given;
    auto r = reminder::insert_reminder(conn(), in);
    if (!k.stored) {
      ASSERT_FALSE(r.ok()) << k.given;
      EXPECT_NE(r.error_text().find("无效的时间"), std::string::npos) << r.error_text();
      continue;
    }
    ASSERT_TRUE(r.ok()) << k.given << ": " << r.error_text();
    EXPECT_EQ(r->trigger_at, k.stored) << k.given;
  }
  // Three of the five inputs are times; the two refused ones left no row.
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Reminder").value(), 3);
}

// The rows are created from the latest trigger to the earliest, so a list in creation order would
// not pass. They are told apart by state: a has a contact, b is plain, d is dismissed and gone is
// deleted.
TEST_F(Reminders, ListFiltersAndLimits) {
  FixedClock clock("2026-03-01T00:00:00.000Z");
  Reminder a = create("2026-03-05T00:00:00.000Z", std::nullopt, "c1");
  Reminder b = create("2026-03-04T00:00:00.000Z");
  Reminder d = create("2026-03-03T00:00:00.000Z");
  ASSERT_TRUE(reminder::dismiss_reminder(conn(), d.id).ok());
  Reminder gone = create("2026-03-02T00:00:00.000Z");
  ASSERT_TRUE(reminder::soft_delete_reminder(conn(), gone.id).ok());
  auto ids = [&](std::optional<std::string> contact, std::optional<bool> dismissed, std::optional<int64_t> limit) {
    auto l = reminder::query_reminders(conn(), "local-default", contact, std::nullopt, dismissed, limit);
    EXPECT_TRUE(l.ok());
    std::vector<std::string> out;
    for (auto& r : *l) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt, std::nullopt, std::nullopt), (std::vector<std::string>{b.id, a.id}));
  // Asking for dismissed adds the dismissed rows to the others; it does not restrict the list to
  // them. The deleted reminder stays out in either case.
  EXPECT_EQ(ids(std::nullopt, true, std::nullopt), (std::vector<std::string>{d.id, b.id, a.id}));
  EXPECT_EQ(ids("c1", std::nullopt, std::nullopt), (std::vector<std::string>{a.id}));
  // A limit of 0 returns nothing, while a negative one lifts the cap.
  EXPECT_EQ(ids(std::nullopt, std::nullopt, 0), (std::vector<std::string>{}));
  EXPECT_EQ(ids(std::nullopt, true, -1).size(), 3u);
}

TEST_F(Reminders, UpdateAndDeleteEdges) {
  UpdateReminderInput none;
  none.id = "missing";
  none.dismissed = true;
  EXPECT_EQ(reminder::update_reminder_fields(conn(), none).error_text(), sql::kNoRows);
  Reminder r = create("2026-03-02T00:00:00.000Z");
  // An update that carries only an id has nothing to write and is refused, unlike the one above,
  // which fails because its row does not exist.
  UpdateReminderInput empty;
  empty.id = r.id;
  EXPECT_FALSE(reminder::update_reminder_fields(conn(), empty).ok());
  ASSERT_TRUE(reminder::soft_delete_reminder(conn(), r.id).ok());
  // The first deletion time is remembered here, because a second delete has to succeed without
  // moving it.
  const std::string first = fixture::text_of(conn(), "SELECT deleted_at FROM Reminder WHERE id = ?1", r.id);
  ASSERT_TRUE(reminder::soft_delete_reminder(conn(), r.id).ok());
  EXPECT_EQ(fixture::text_of(conn(), "SELECT deleted_at FROM Reminder WHERE id = ?1", r.id), first);
  // Deleting an id that was never stored succeeds too, whereas updating one gives kNoRows.
  EXPECT_TRUE(reminder::soft_delete_reminder(conn(), "missing").ok());
}

TEST_F(Reminders, ClaimComparesInstantsAndClaimsOnce) {
  FixedClock clock("2026-03-01T10:00:00.000Z");
  // Plain SQL keeps the offsets as written; the insert would turn them into UTC and hide the
  // difference between text order and time order. A trigger equal to now is due, and one a
  // millisecond later is not. The last three rows are past due but held back by one flag each.
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, dispatched, dismissed, created_at, deleted_at) "
                "VALUES "
                "('now', 'local-default', '2026-03-01T10:00:00.000Z', 'time', 0, 0, 'x', NULL),"
                "('ms-later', 'local-default', '2026-03-01T10:00:00.001Z', 'time', 0, 0, 'x', NULL),"
                // 17:59 in Shanghai is 09:59Z: due, although its text sorts after now.
                "('east', 'local-default', '2026-03-01T17:59:00+08:00', 'time', 0, 0, 'x', NULL),"
                // 05:30 in New York is 10:30Z: not due, although its text sorts before now.
                "('west', 'local-default', '2026-03-01T05:30:00-05:00', 'time', 0, 0, 'x', NULL),"
                "('kit', 'local-default', '2026-03-01T09:00:00.000Z', 'keep_in_touch', 0, 0, 'x', NULL),"
                "('dismissed', 'local-default', '2026-03-01T09:00:00.000Z', 'time', 0, 1, 'x', NULL),"
                "('dispatched', 'local-default', '2026-03-01T09:00:00.000Z', 'time', 1, 0, 'x', NULL),"
                "('deleted', 'local-default', '2026-03-01T09:00:00.000Z', 'time', 0, 0, 'x', 'y')");
  // Claiming is not bound to one user: the reminder of u2 is returned together with those of the
  // local user.
  fixture::exec(conn(), "INSERT INTO User (id, name, updated_at) VALUES ('u2', 'other', 'x')");
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES ('other-user', 'u2', "
                "'2026-03-01T08:00:00.000Z', 'cadence', 'x')");
  auto claimed = reminder::claim_due_reminders(conn());
  ASSERT_TRUE(claimed.ok());
  for (auto& r : *claimed) EXPECT_FALSE(r.dispatched) << "records carry the flags as read";
  // The records above still show dispatched as false, so the empty second claim is what proves
  // that the flags were stored.
  EXPECT_EQ(claim_ids(), (std::vector<std::string>{}));
  std::vector<std::string> ids;
  for (auto& r : *claimed) ids.push_back(r.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"east", "kit", "now", "other-user"}));
  {
    // At 10:30Z the New York reminder is due to the second and ms-later has passed. Those claimed
    // at 10:00 do not come back. The inner clock clears the pin when it ends, so nothing that
    // depends on 10:00 may follow this block.
    FixedClock later("2026-03-01T10:30:00.000Z");
    EXPECT_EQ(claim_ids(), (std::vector<std::string>{"ms-later", "west"}));
  }
}

// A claim is all or nothing. If one row were marked and the claim then failed, that reminder would
// count as sent without having been handed to the caller.
TEST_F(Reminders, AFailedClaimLeavesEveryReminderWaiting) {
  FixedClock clock("2026-03-01T10:00:00.000Z");
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES "
                "('a', 'local-default', '2026-03-01T09:00:00.000Z', 'time', 'x'),"
                "('b', 'local-default', '2026-03-01T09:30:00.000Z', 'time', 'x')");
  // The SQL trigger makes marking b fail while a is due as well, so a claim that kept its partial
  // work would leave a marked.
  fixture::exec(conn(),
                "CREATE TRIGGER no_b BEFORE UPDATE OF dispatched ON Reminder WHEN OLD.id = 'b' "
                "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_FALSE(reminder::claim_due_reminders(conn()).ok());
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Reminder WHERE dispatched = 1").value(), 0);
  fixture::exec(conn(), "DROP TRIGGER no_b");
  // With the trigger gone, both reminders are still there to be claimed.
  EXPECT_EQ(claim_ids(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Reminders, PendingListIsInInstantOrderOnceTriggersAreNormalised) {
  // 17:00 at +08:00 is 09:00Z, an hour before b, but as text it sorts after 10:00. The list is in
  // time order only once the triggers are in the same UTC form.
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES "
                "('b', 'local-default', '2026-03-01T10:00:00.000Z', 'time', 'x'),"
                "('a', 'local-default', '2026-03-01T17:00:00+08:00', 'time', 'x')");
  // The value returned is the number of rows rewritten: only a, as b already has the stored form.
  // A second run below finds nothing to change, so it can be repeated.
  EXPECT_EQ(reminder::normalize_waiting_triggers(conn()).value(), 1);
  auto p = reminder::list_pending_reminders(conn());
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->size(), 2u);
  EXPECT_EQ((*p)[0].id, "a");
  EXPECT_EQ((*p)[0].trigger_at, "2026-03-01T09:00:00.000Z");
  EXPECT_EQ(reminder::normalize_waiting_triggers(conn()).value(), 0);
}

TEST_F(Reminders, EventReminderFollowsStartAndLeadAndKeepsItsFlags) {
  // The clock stands a month before the event, so the triggers computed below are still ahead of
  // now.
  FixedClock clock("2026-02-01T00:00:00.000Z");
  Event e;
  e.id = "ev1";
  e.user_id = "local-default";
  e.start_at = "2026-03-01T09:30:00.000Z";
  e.reminder_lead_minutes = 15;
  // The stored event is not updated when e changes below, yet the triggers follow e: the sync
  // takes the start and the lead from the record it is given.
  fixture::exec(conn(),
                "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at) VALUES "
                "('ev1', 'local-default', 't', '会议', '2026-03-01T09:30:00.000Z', 'x', 'x')");
  auto r = reminder::sync_event_time_reminder(conn(), e);
  ASSERT_TRUE(r.ok()) << r.error_text();
  ASSERT_TRUE(*r);
  // The id is made from the event's id, so repeated syncs address the same reminder instead of
  // adding more.
  EXPECT_EQ((*r)->id, "auto-rem-ev1");
  // The trigger is the start minus the lead: 09:30 less 15 minutes is 09:15.
  EXPECT_EQ((*r)->trigger_at, "2026-03-01T09:15:00.000Z");

  // Fired, then re-synced unchanged: it stays fired instead of firing again.
  fixture::exec(conn(), "UPDATE Reminder SET dispatched = 1 WHERE id = 'auto-rem-ev1'");
  // An unchanged sync is a success that holds no reminder, so r being ok and *r being empty are
  // two separate checks.
  r = reminder::sync_event_time_reminder(conn(), e);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(fixture::text_of(conn(), "SELECT dispatched FROM Reminder WHERE id = ?1", "auto-rem-ev1"), "1");

  // Moved: a fresh reminder at the new instant.
  e.start_at = "2026-03-01T10:30:00+08:00";
  // The new start, 10:30 at +08:00, is 02:30Z, and 15 minutes before that is 02:15Z. As the
  // instant changed, the dispatched flag set above must be cleared, or the moved reminder would
  // not be claimed.
  r = reminder::sync_event_time_reminder(conn(), e);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->trigger_at, "2026-03-01T02:15:00.000Z");
  EXPECT_FALSE((*r)->dispatched);

  // A lead of 0 ("on time") fires at the start itself.
  e.reminder_lead_minutes = 0;
  // Zero is a real lead and must not be taken for an absent one; the trigger becomes 02:30Z, the
  // start itself.
  r = reminder::sync_event_time_reminder(conn(), e);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->trigger_at, "2026-03-01T02:30:00.000Z");

  // A cadence reminder of the event survives; no lead (or a negative one) removes the time reminders.
  fixture::exec(conn(),
                "INSERT INTO Reminder (id, user_id, event_id, trigger_at, kind, created_at) VALUES "
                "('cad', 'local-default', 'ev1', '2026-03-01T00:00:00.000Z', 'cadence', 'x'),"
                "('hand', 'local-default', 'ev1', '2026-03-01T00:00:00.000Z', 'time', 'x')");
  // The one row left is the cadence reminder. The first pass marks both time reminders deleted,
  // the automatic one and the one named hand, and the second pass with -5 finds nothing more to
  // remove.
  for (std::optional<int64_t> none : {std::optional<int64_t>{}, std::optional<int64_t>{-5}}) {
    e.reminder_lead_minutes = none;
    ASSERT_TRUE(reminder::sync_event_time_reminder(conn(), e).ok());
    EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Reminder WHERE event_id = 'ev1' AND deleted_at IS NULL").value(),
              1);
  }
  // Marked deleted, not erased, so that the removal reaches the other devices.
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Reminder WHERE event_id = 'ev1' AND deleted_at IS NOT NULL").value(),
            2);

  // A deleted event keeps no reminder to fire.
  e.reminder_lead_minutes = 15;
  // The lead is set back to 15 first, so that the deletion alone is the reason why no reminder is
  // made.
  e.deleted_at = "2026-02-01T00:00:00.000Z";
  ASSERT_TRUE(reminder::sync_event_time_reminder(conn(), e).ok());
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM Reminder WHERE kind = 'time' AND deleted_at IS NULL").value(), 0);
}

TEST_F(Reminders, EventTriggerRefusesWhatCannotBeWritten) {
  EXPECT_EQ(reminder::event_trigger_at("2026-03-01T09:30:00Z", 30).value(), "2026-03-01T09:00:00.000Z");
  EXPECT_FALSE(reminder::event_trigger_at("tomorrow", 30).ok());
  // Either lead must give an error instead of a wrapped or unwritable date. The first is about
  // 190,000 years; in milliseconds it is 6e15, which still fits in 64 bits, so a check for
  // overflow alone would miss it. The second overflows as soon as it is turned into a smaller
  // unit.
  for (int64_t lead : {int64_t{100'000'000'000}, std::numeric_limits<int64_t>::max()}) {
    auto t = reminder::event_trigger_at("2026-03-01T09:30:00Z", lead);
    ASSERT_FALSE(t.ok()) << lead;
    EXPECT_NE(t.error_text().find("out of range"), std::string::npos) << t.error_text();
  }
}

TEST_F(Reminders, NotificationTexts) {
  // Only cadence has a title of its own; time and keep_in_touch share one. With a nickname the
  // body is the nickname, a dot and the title, and without one it is the title alone.
  struct Case {
    ReminderKind kind;
    std::optional<std::string> nickname;
    const char* title;
    const char* body;
  } cases[] = {
      {ReminderKind::cadence, std::nullopt, "周期提醒", "周期提醒"},
      {ReminderKind::time, "老同学", "定时提醒", "老同学 · 定时提醒"},
      {ReminderKind::keep_in_touch, std::nullopt, "定时提醒", "定时提醒"},
  };
  for (const auto& k : cases) {
    Reminder r;
    r.kind = k.kind;
    r.contact_nickname = k.nickname;
    auto n = reminder::build_reminder_notification(r);
    EXPECT_EQ(n.title, k.title);
    EXPECT_EQ(n.body, k.body);
  }
}

// An event's reminder says which event and when it starts, in local time; a contact's keeps its text.
TEST_F(Reminders, AnEventsNotificationNamesTheEventAndItsStart) {
  // ev2 is stored with an offset, ev3 has a start that cannot be parsed, and gone is marked
  // deleted, so that each way of reading the start, or failing to, has its event.
  fixture::exec(
      conn(),
      "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at, deleted_at) VALUES "
      "('ev1', 'local-default', '季度复盘', '会议', '2026-12-21T01:05:00.000Z', 'x', 'x', NULL),"
      "('ev2', 'local-default', '早会', '会议', '2027-01-03T23:30:00+08:00', 'x', 'x', NULL),"
      "('ev3', 'local-default', '无时间', '会议', 'soon', 'x', 'x', NULL),"
      "('gone', 'local-default', '已删', '会议', '2026-12-21T01:05:00.000Z', 'x', 'x', 'x')");
  // The zones are named explicitly, so the expected texts do not depend on the machine running the
  // test.
  const auto* shanghai = date::locate_zone("Asia/Shanghai");
  const auto* new_york = date::locate_zone("America/New_York");
  // 01:05Z is 09:05 in Shanghai, but 20:05 on the day before in New York, so the date has to be
  // converted along with the time. Months and days are written without a leading zero, as in
  // 2027/1/3, while hours and minutes have two digits.
  struct Case {
    const char* event;  // nullptr: none
    std::optional<std::string> nickname;
    ReminderKind kind;
    const date::time_zone* zone;
    const char* title;
    const char* body;
  } cases[] = {
      {"ev1", std::nullopt, ReminderKind::time, shanghai, "定时提醒", "季度复盘 · 2026/12/21 09:05"},
      {"ev1", std::nullopt, ReminderKind::time, new_york, "定时提醒", "季度复盘 · 2026/12/20 20:05"},
      {"ev2", std::nullopt, ReminderKind::time, shanghai, "定时提醒", "早会 · 2027/1/3 23:30"},
      {"ev3", std::nullopt, ReminderKind::time, shanghai, "定时提醒", "无时间"},
      {"ev1", std::nullopt, ReminderKind::time, nullptr, "定时提醒", "季度复盘"},
      {"gone", std::nullopt, ReminderKind::time, shanghai, "定时提醒", "定时提醒"},
      {"nope", std::nullopt, ReminderKind::time, shanghai, "定时提醒", "定时提醒"},
      {nullptr, "老同学", ReminderKind::keep_in_touch, shanghai, "定时提醒", "老同学 · 定时提醒"},
      {nullptr, "老同学", ReminderKind::cadence, shanghai, "周期提醒", "老同学 · 周期提醒"},
  };
  for (const auto& k : cases) {
    Reminder r;
    r.user_id = "local-default";
    r.kind = k.kind;
    r.contact_nickname = k.nickname;
    if (k.event) r.event_id = k.event;
    // The text gets shorter as less is known: without a readable start or a zone it is the event's
    // title alone, and for a deleted or unknown event it is the general text for the kind.
    auto n = reminder::reminder_notification(conn(), r, k.zone);
    EXPECT_EQ(n.title, k.title) << (k.event ? k.event : "contact");
    EXPECT_EQ(n.body, k.body) << (k.event ? k.event : "contact");
  }
}

}  // namespace

// Sync's pull keeps a local row changed after the pass began only if the change is stamped.
TEST_F(Reminders, EveryWriteStampsUpdatedAt) {
  // The lambdas below hold this by reference: the first step fills it in and the later ones work
  // on the same row.
  std::string id;
  // Moving the trigger from March 5 to March 1 is what makes the reminder due when the claim runs
  // two seconds into that day.
  auto update = [&] {
    UpdateReminderInput in;
    in.id = id;
    in.trigger_at = "2026-03-01T00:00:00.000Z";
    ASSERT_TRUE(reminder::update_reminder_fields(conn(), in).ok());
  };
  // The order matters. The row must exist first, be moved before it is claimed, and be claimed
  // before it is dismissed or deleted, since a claim passes over both.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"2026-03-01T00:00:00.000Z", [&] { id = create("2026-03-05T00:00:00.000Z").id; }},
      {"2026-03-01T00:00:01.000Z", update},
      {"2026-03-01T00:00:02.000Z", [&] { ASSERT_EQ(claim_ids().size(), 1u); }},
      {"2026-03-01T00:00:03.000Z", [&] { ASSERT_TRUE(reminder::dismiss_reminder(conn(), id).ok()); }},
      {"2026-03-01T00:00:04.000Z", [&] { ASSERT_TRUE(reminder::soft_delete_reminder(conn(), id).ok()); }},
  };
  for (const auto& [now, write] : steps) {
    // Each step has its own second, so a matching updated_at can come only from the write just
    // made and not from an earlier one.
    FixedClock clock(now);
    write();
    EXPECT_EQ(fixture::text_of(conn(), "SELECT updated_at FROM Reminder WHERE id = ?1", id), now);
  }
}
