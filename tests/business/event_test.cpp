// Event rows: forms, filters, the archive transition and the reminder that follows every write.
#include <gtest/gtest.h>

#include "business/event.h"
#include "business/people_fixture.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

class Events : public ::testing::Test {
 protected:
  // Runs before each test, so no test sees another's events. Contact c1 is there for tests that
  // link an event to a person.
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::put_contact(conn(), {.id = "c1", .nickname = "Ann"});
  }
  // The reference belongs to db_ and is valid only as long as the fixture holds the database.
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // Inserts an event through the real write path, reminder included. A failure is recorded with
  // EXPECT, since gtest's ASSERT macros need a function returning void; the caller then carries on
  // with an empty Event.
  Event create(const std::string& title, const std::string& start, std::optional<int64_t> lead = std::nullopt,
               std::optional<std::string> end = std::nullopt) {
    CreateEventInput in;
    in.user_id = "local-default";
    in.title = title;
    in.type = "会议";
    in.start_at = start;
    in.end_at = end;
    in.reminder_lead_minutes = lead;
    auto e = event::insert_event(conn(), in);
    EXPECT_TRUE(e.ok()) << e.error_text();
    return e.ok() ? *e : Event{};
  }
  int64_t count(const std::string& sql) { return conn().query_int(sql).value(); }
  std::unique_ptr<Database> db_;
};

TEST_F(Events, CreateNormalisesTimesAndWritesTheReminder) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  // 18:00 at +08:00 is stored as 10:00 UTC, and the lead of 30 minutes puts the reminder at 09:30.
  // Its id is derived from the event id, so it can be looked up directly.
  Event e = create("周会", "2024-06-15T18:00:00+08:00", 30, "2024-06-15T19:00:00+08:00");
  EXPECT_EQ(e.start_at, "2024-06-15T10:00:00.000Z");
  EXPECT_EQ(e.end_at, "2024-06-15T11:00:00.000Z");
  EXPECT_EQ(e.created_at, "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(e.updated_at, e.created_at);
  EXPECT_EQ(fixture::text_of(conn(), "SELECT trigger_at FROM Reminder WHERE id = ?1", "auto-rem-" + e.id),
            "2024-06-15T09:30:00.000Z");
  // A lead of 0 still asks for a reminder, at the start time itself; only an unset lead, as in the
  // next event, means none.
  Event on_time = create("准时", "2024-06-15T10:00:00Z", 0);
  EXPECT_EQ(fixture::text_of(conn(), "SELECT trigger_at FROM Reminder WHERE event_id = ?1", on_time.id),
            "2024-06-15T10:00:00.000Z");
  Event none = create("无提醒", "2024-06-15T10:00:00Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE event_id = '" + none.id + "'"), 0);
}

TEST_F(Events, RefusedInputsStoreNothing) {
  // Each case breaks one input: the start, the end, or the lead. The largest int64 cannot be
  // turned into smaller time units without overflowing, while ten billion minutes can, but lies
  // some 19,000 years before the start and so outside the range of dates.
  struct Case {
    const char* start;
    std::optional<const char*> end;
    std::optional<int64_t> lead;
    const char* error;
  } cases[] = {
      {"tomorrow", std::nullopt, 15, "无效的时间"},
      {"2024-06-15T10:00:00Z", "later", std::nullopt, "无效的时间"},
      {"2024-06-15T10:00:00Z", std::nullopt, std::numeric_limits<int64_t>::max(), "out of range"},
      {"2024-06-15T10:00:00Z", std::nullopt, int64_t{10'000'000'000}, "out of range"},
  };
  for (const auto& k : cases) {
    CreateEventInput in;
    in.user_id = "local-default";
    in.title = "t";
    in.type = "会议";
    in.start_at = k.start;
    if (k.end) in.end_at = *k.end;
    in.reminder_lead_minutes = k.lead;
    auto e = event::insert_event(conn(), in);
    ASSERT_FALSE(e.ok()) << k.start;
    // Looks for a fragment, so the message may say more around it.
    EXPECT_NE(e.error_text().find(k.error), std::string::npos) << e.error_text();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM Event"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder"), 0);
}

TEST_F(Events, ListFilters) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  // "a" is created before "b" but starts a day later, so the expected lists show ordering by start
  // time, not by creation.
  Event a = create("a", "2024-06-03T00:00:00Z");
  Event b = create("b", "2024-06-02T00:00:00Z");
  Event arch = create("arch", "2024-06-04T00:00:00Z");
  Event gone = create("gone", "2024-06-05T00:00:00Z");
  UpdateEventInput up;
  up.id = arch.id;
  up.archived_at = "2024-06-01T00:00:00.000Z";
  ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
  ASSERT_TRUE(event::soft_delete_event(conn(), gone.id).ok());
  up = {};
  up.id = a.id;
  up.contact_id = "c1";
  ASSERT_TRUE(event::update_event_fields(conn(), up).ok());

  // With archived unset, archived events are left out. "1" and "true" select only those and "all"
  // takes both kinds, while other texts such as "TRUE" act as if unset. An empty contact_id is
  // compared as a value and matches nothing. start_before includes an event exactly on the bound.
  // A limit of 0 gives no rows and -1 gives all of them.
  struct Case {
    event::EventFilter f;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {b.id, a.id}},
      {{.archived = "all"}, {b.id, a.id, arch.id}},
      {{.archived = "1"}, {arch.id}},
      {{.archived = "true"}, {arch.id}},
      {{.archived = "TRUE"}, {b.id, a.id}},
      {{.archived = "yes"}, {b.id, a.id}},
      {{.contact_id = "c1"}, {a.id}},
      {{.contact_id = ""}, {}},
      // Bounds given with an offset compare as instants.
      {{.start_after = "2024-06-02T08:00:01+08:00"}, {a.id}},
      {{.start_before = "2024-06-02T00:00:00Z"}, {b.id}},
      {{.limit = 0}, {}},
      {{.archived = "all", .limit = -1}, {b.id, a.id, arch.id}},
  };
  for (const auto& k : cases) {
    auto l = event::query_events(conn(), "local-default", k.f);
    ASSERT_TRUE(l.ok());
    std::vector<std::string> ids;
    for (auto& e : *l) ids.push_back(e.id);
    EXPECT_EQ(ids, k.want);
  }
  EXPECT_EQ(event::find_event(conn(), gone.id).error_text(), sql::kNoRows);
  EXPECT_TRUE(event::find_event(conn(), arch.id).ok());
  auto found = event::find_event(conn(), a.id);
  // The event stores only the contact's id; the nickname is looked up when the event is read.
  EXPECT_EQ(found->contact_nickname, "Ann");
}

TEST_F(Events, UpcomingStartsNowAndSkipsArchived) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  create("past", "2024-05-31T23:59:59Z");
  Event now = create("now", "2024-06-01T00:00:00Z");
  // Adds events on 2 to 7 June. The single digit in the date text holds only while i + 1 stays
  // below 10.
  for (int i = 1; i <= 6; ++i) create("f" + std::to_string(i), "2024-06-0" + std::to_string(i + 1) + "T00:00:00Z");
  auto l = event::query_upcoming_events(conn(), "local-default", std::nullopt);
  ASSERT_TRUE(l.ok());
  // Seven events qualify, so five is the default limit at work. The one starting exactly now is
  // included and comes first, while the one a second earlier is out.
  ASSERT_EQ(l->size(), 5u);
  EXPECT_EQ((*l)[0].id, now.id);
}

TEST_F(Events, SoftDeleteTakesItsRemindersTogether) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Event e = create("t", "2024-06-15T10:00:00Z", 15);
  ASSERT_TRUE(event::soft_delete_event(conn(), e.id).ok());
  EXPECT_EQ(fixture::text_of(conn(), "SELECT deleted_at FROM Event WHERE id = ?1", e.id), "2024-06-01T00:00:00.000Z");
  // The reminder is marked with the same time as its event, and its row stays in the table.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT deleted_at FROM Reminder WHERE event_id = ?1", e.id),
            "2024-06-01T00:00:00.000Z");
  // A second deletion and an unknown id both succeed without an error.
  EXPECT_TRUE(event::soft_delete_event(conn(), e.id).ok());
  EXPECT_TRUE(event::soft_delete_event(conn(), "missing").ok());
  // Editing a deleted event brings no reminder back to life.
  UpdateEventInput up;
  up.id = e.id;
  // Moving the start would normally rewrite the reminder of an event with a lead, so this is the
  // edit most likely to revive it.
  up.start_at = "2024-06-16T10:00:00Z";
  ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Reminder WHERE deleted_at IS NULL"), 0);
}

TEST_F(Events, UpdateFieldsAndReminder) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Event e = create("t", "2024-06-15T10:00:00Z", 15);
  UpdateEventInput missing;
  missing.id = "missing";
  EXPECT_EQ(event::update_event_fields(conn(), missing).error_text(), sql::kNoRows);

  // Replaces the first clock while that one is still in scope, so the update gets a time different
  // from the creation.
  FixedClock later("2024-06-02T00:00:00.000Z");
  UpdateEventInput up;
  up.id = e.id;
  up.title = "新";
  up.start_at = "2024-06-15T20:00:00+08:00";
  auto u = event::update_event_fields(conn(), up);
  ASSERT_TRUE(u.ok()) << u.error_text();
  EXPECT_EQ(u->title, "新");
  EXPECT_EQ(u->start_at, "2024-06-15T12:00:00.000Z");
  EXPECT_EQ(u->updated_at, "2024-06-02T00:00:00.000Z");
  // The lead is not part of the update, so the stored 15 minutes apply to the new start: 20:00 at
  // +08:00 is 12:00 UTC, less 15 minutes. The reminder keeps its id.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT trigger_at FROM Reminder WHERE id = ?1", "auto-rem-" + e.id),
            "2024-06-15T11:45:00.000Z");

  // A lead that cannot give a time is refused whole: the title does not change either.
  UpdateEventInput bad;
  bad.id = e.id;
  bad.title = "不该写入";
  bad.reminder_lead_minutes = std::numeric_limits<int64_t>::max();
  EXPECT_FALSE(event::update_event_fields(conn(), bad).ok());
  EXPECT_EQ(event::find_event(conn(), e.id)->title, "新");
}

TEST_F(Events, ArchiveTransitionLogsOnceAndCopiesNoteLinks) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Event ended = create("有结束", "2024-05-01T10:00:00Z", std::nullopt, "2024-06-01T12:00:00Z");
  // Only this event gets a contact, so the log rows can show both a copied contact and a null one.
  fixture::exec(conn(), "UPDATE Event SET contact_id = 'c1' WHERE id = '" + ended.id + "'");
  fixture::exec(conn(),
                "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
                "('n1', 'local-default', 'a', '', 'x', 'x'), ('n2', 'local-default', 'b', '', 'x', 'x');"
                "INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES "
                "('l1', 'n1', 'local-default', 'event', '" +
                    ended.id +
                    "'), "
                    "('l2', 'n2', 'local-default', 'event', '" +
                    ended.id + "')");
  Event open = create("无结束", "2024-05-01T10:00:00Z");
  // Each event is archived twice with different times. Only the step from not archived to archived
  // writes an interaction, so two events must give two rows and not four.
  for (const Event* e : {&ended, &open}) {
    UpdateEventInput up;
    up.id = e->id;
    up.archived_at = "2024-06-02T00:00:00.000Z";
    ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
    up.archived_at = "2024-06-03T00:00:00.000Z";  // already archived: nothing more
    ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
  }
  auto st = conn().prepare(
      "SELECT event_id, occurred_at, summary, source, source_ref, contact_id FROM Interaction "
      "ORDER BY summary");
  ASSERT_TRUE(st.ok());
  std::vector<std::vector<std::string>> rows;
  while (*st->step()) {
    std::vector<std::string> r;
    // Turns NULL into a visible marker, so that it cannot be mistaken for empty text in the
    // comparison.
    for (int i = 0; i < 6; ++i) r.push_back(st->opt_text(i).value_or("<null>"));
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 2u);
  // Comes first because 无 sorts before 有 by code point. With no end time, the interaction is dated
  // by the first archived_at, 2 June, and not by the start or the clock.
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{open.id, "2024-06-02T00:00:00.000Z", "无结束", "archive", open.id, "<null>"}));
  // An event with an end is logged at that end, 12:00 on 1 June, although it was archived later.
  EXPECT_EQ(rows[1],
            (std::vector<std::string>{ended.id, "2024-06-01T12:00:00.000Z", "有结束", "archive", ended.id, "c1"}));
  // The two links of the ended event are copied to its interaction and not moved, so the event
  // keeps its own two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'interaction'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM NoteEntity WHERE entity_type = 'event'"), 2);
}

TEST_F(Events, FailedArchiveTransitionLeavesTheEventUnchanged) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Event e = create("t", "2024-05-01T10:00:00Z");
  // The trigger makes the interaction insert fail, so the update breaks in the middle of the
  // archive step.
  fixture::exec(conn(), "CREATE TRIGGER no_log BEFORE INSERT ON Interaction BEGIN SELECT RAISE(ABORT, 'boom'); END");
  UpdateEventInput up;
  up.id = e.id;
  up.title = "changed";
  up.archived_at = "2024-06-02T00:00:00.000Z";
  EXPECT_FALSE(event::update_event_fields(conn(), up).ok());
  auto after = event::find_event(conn(), e.id);
  // Title and archive time were part of the same request as the failed log entry, so both must be
  // rolled back with it.
  EXPECT_EQ(after->title, "t");
  EXPECT_FALSE(after->archived_at);
}

}  // namespace
