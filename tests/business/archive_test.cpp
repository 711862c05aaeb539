// The archive sweep over old and recent rows of two users, and the way back out.
#include <gtest/gtest.h>

#include "business/archive.h"
#include "business/people_fixture.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// Measured from this instant, the one-day limit for actions and events falls at 2024-06-09T12:00Z.
// The project rows sit 6 and 8 days back, one on each side of their longer limit.
constexpr const char* kNow = "2024-06-10T12:00:00.000Z";

// Rows are written with plain SQL instead of the insert functions, so a test can store any status,
// offset or empty text exactly as given. The second user u2 must exist before rows can be given to
// it.
class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::exec(conn(), "INSERT INTO User (id, name, updated_at) VALUES ('u2', 'other', 'x')");
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // An empty `completed` is stored as NULL, and so is a null `deleted`. The ASSERT in these
  // helpers only leaves the helper; the calling test goes on after a failure.
  void action(const std::string& id, const std::string& status, const std::string& completed,
              const std::string& user = "local-default", const char* deleted = nullptr) {
    auto s = conn().execute(
        "INSERT INTO Action (id, user_id, title, status, completed_at, created_at, updated_at, "
        "deleted_at) VALUES (?1, ?2, 't', ?3, ?4, 'x', 'x', ?5)",
        id, user, status, completed.empty() ? std::optional<std::string>() : completed,
        deleted ? std::optional<std::string>(deleted) : std::nullopt);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
  // nullopt stores NULL, while "" stores an empty text. The sweep treats the two differently, so
  // the distinction must survive here.
  void event(const std::string& id, const std::string& start, std::optional<std::string> end,
             const std::string& user = "local-default") {
    auto s = conn().execute(
        "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, created_at, "
        "updated_at) VALUES (?1, ?2, 't', '会议', ?3, ?4, 'x', 'x')",
        id, user, start, end);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
  // `updated` is the time that the sweep measures a project's age from.
  void project(const std::string& id, const std::string& tmpl, const std::string& stage, const std::string& updated,
               const std::string& user = "local-default") {
    auto s = conn().execute(
        "INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) "
        "VALUES (?1, ?2, 't', ?3, ?4, 'x', ?5)",
        id, user, tmpl, stage, updated);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
  // Gives "-" for a row that is not archived, so that NULL can be compared as text.
  std::string archived(const std::string& table, const std::string& id) {
    return fixture::text_of(conn(), "SELECT IFNULL(archived_at, '-') FROM \"" + table + "\" WHERE id = ?1", id);
  }
  std::unique_ptr<Database> db_;
};

TEST_F(Archive, SweepArchivesWhatIsOldEnoughForEveryUser) {
  action("done-25h", "done", "2024-06-09T11:00:00.000Z");
  action("done-23h", "done", "2024-06-09T13:00:00.000Z");
  // Exactly 24 hours back is not yet old enough: the age must exceed one day.
  action("done-exactly-1d", "done", "2024-06-09T12:00:00.000Z");
  // As text, 18:00 would sort after the 12:00 limit and the row would stay. It is archived because
  // the times are compared as instants.
  action("done-offset", "done", "2024-06-09T18:00:00+08:00");  // 10:00Z: 26 hours back
  action("open-old", "open", "2024-01-01T00:00:00.000Z");
  // The status is matched with its case, so "Done" does not count as done, however old the row is.
  action("Done-old", "Done", "2024-01-01T00:00:00.000Z");
  action("done-no-completed", "done", "");
  action("other-user", "done", "2024-01-01T00:00:00.000Z", "u2");
  // A soft-deleted action is archived like a live one, and counted.
  action("deleted", "done", "2024-01-01T00:00:00.000Z", "local-default", "2024-02-01T00:00:00.000Z");
  // An event without an end is aged by its start, here 48 hours back. With an end, the end
  // decides: the next two events share a start nine days back and differ only in their end.
  event("ev-no-end-2d", "2024-06-08T12:00:00.000Z", std::nullopt);
  event("ev-end-25h", "2024-06-01T00:00:00.000Z", "2024-06-09T11:00:00.000Z");
  event("ev-end-23h", "2024-06-01T00:00:00.000Z", "2024-06-09T13:00:00.000Z");
  // An empty end is not NULL, so the start does not stand in for it and the event stays, although
  // it began nine days ago.
  event("ev-empty-end", "2024-06-01T00:00:00.000Z", "");
  event("ev-other", "2024-06-01T00:00:00.000Z", std::nullopt, "u2");
  // Which stages are final depends on the template: 已完成 for general, 丢单 and 中标 for sales, 终止 for
  // product_dev. The "custom" template has no final stage here, so "odd" stays despite its age.
  project("g-done-8d", "general", "已完成", "2024-06-02T12:00:00.000Z");
  project("g-done-6d", "general", "已完成", "2024-06-04T12:00:00.000Z");
  project("g-open-8d", "general", "待收尾", "2024-06-02T12:00:00.000Z");
  project("s-lost", "sales", "丢单", "2024-06-01T00:00:00.000Z");
  project("s-won", "sales", "中标", "2024-06-01T00:00:00.000Z", "u2");
  project("p-stop", "product_dev", "终止", "2024-06-01T00:00:00.000Z");
  project("odd", "custom", "已完成", "2024-01-01T00:00:00.000Z");
  // Already archived before the sweep: it must keep its own archive time and stay out of the
  // count.
  fixture::exec(conn(),
                "INSERT INTO Action (id, user_id, title, status, completed_at, archived_at, created_at, "
                "updated_at) VALUES ('kept', 'local-default', 't', 'done', '2024-01-01', '2024-02-01', 'x', 'x')");

  auto n = archive::sweep(conn(), *clock::parse(kNow));
  ASSERT_TRUE(n.ok()) << n.error_text();
  // Four actions (done-25h, done-offset, other-user, deleted), three events (ev-no-end-2d,
  // ev-end-25h, ev-other) and four projects (g-done-8d, s-lost, s-won, p-stop).
  EXPECT_EQ(*n, 11u);
  struct Case {
    const char* table;
    const char* id;
    bool archived;
  } cases[] = {
      // clang-format off
      {"Action", "done-25h", true},       {"Action", "done-23h", false},       {"Action", "done-exactly-1d", false},
      {"Action", "done-offset", true},    {"Action", "open-old", false},       {"Action", "Done-old", false},
      {"Action", "done-no-completed", false}, {"Action", "other-user", true},  {"Action", "deleted", true},
      {"Event", "ev-no-end-2d", true},    {"Event", "ev-end-25h", true},       {"Event", "ev-end-23h", false},
      {"Event", "ev-empty-end", false},   {"Event", "ev-other", true},         {"Project", "g-done-8d", true},
      {"Project", "g-done-6d", false},    {"Project", "g-open-8d", false},     {"Project", "s-lost", true},
      {"Project", "s-won", true},         {"Project", "p-stop", true},         {"Project", "odd", false},
      // clang-format on
  };
  // An archived row carries the instant handed to the sweep, not a time of its own.
  for (const auto& k : cases) EXPECT_EQ(archived(k.table, k.id), k.archived ? kNow : "-") << k.table << " " << k.id;
  EXPECT_EQ(archived("Action", "kept"), "2024-02-01");
  // The same instant again finds nothing left to do, so a repeated sweep changes no rows.
  EXPECT_EQ(archive::sweep(conn(), *clock::parse(kNow)).value(), 0u);
}

TEST_F(Archive, CountsSummaryAndUnarchive) {
  FixedClock clock(kNow);
  action("a1", "done", "2024-01-01T00:00:00.000Z");
  action("a2", "done", "2024-01-01T00:00:00.000Z");
  action("a-other", "done", "2024-01-01T00:00:00.000Z", "u2");
  event("e1", "2024-01-01T00:00:00.000Z", std::nullopt);
  project("p1", "general", "已完成", "2024-01-01T00:00:00.000Z");
  ASSERT_TRUE(archive::sweep(conn(), *clock::parse(kNow)).ok());
  // An old archive time (40 days back, written with an offset) counts, but not in the last 30 days.
  fixture::exec(conn(), "UPDATE Action SET archived_at = '2024-05-01T08:00:00+08:00' WHERE id = 'a2'");

  auto c = archive::counts(conn(), "local-default");
  ASSERT_TRUE(c.ok());
  // Only the given user's rows count: a1 and a2, without a-other.
  EXPECT_EQ(std::tie(c->action, c->event, c->project), std::make_tuple(int64_t{2}, int64_t{1}, int64_t{1}));
  // The window opens at 2024-05-11T12:00Z. The archive time of a2 is 2024-05-01T00:00Z, so one
  // action remains.
  auto s = archive::counts_since(conn(), "local-default", *clock::parse(kNow) - std::chrono::hours(24 * 30));
  EXPECT_EQ(std::tie(s->action, s->event, s->project), std::make_tuple(int64_t{1}, int64_t{1}, int64_t{1}));

  ASSERT_TRUE(archive::unarchive_one(conn(), "local-default", "event", "e1").ok());
  EXPECT_EQ(archived("Event", "e1"), "-");
  // Taking a row out of the archive also stamps updated_at from the clock, which is why this test
  // fixes it.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT updated_at FROM Event WHERE id = ?1", "e1"), kNow);
  // Another user's row is answered as if it did not exist, and the last check on a-other shows
  // that the bulk call leaves it archived too.
  EXPECT_EQ(archive::unarchive_one(conn(), "local-default", "action", "a-other").error_text(), sql::kNoRows);
  EXPECT_EQ(archive::unarchive_one(conn(), "local-default", "note", "n").error_text(), "不支持的归档类型: note");
  EXPECT_EQ(archive::bulk_unarchive(conn(), "local-default", "action").value(), 2);
  EXPECT_EQ(archived("Action", "a-other"), kNow);
  // Type names are lower case; the table's own spelling is refused.
  EXPECT_FALSE(archive::bulk_unarchive(conn(), "local-default", "Action").ok());
}

}  // namespace

// Only the exact texts "1", "true" and "all" change the list. Other spellings, a leading space,
// empty text and no text at all fall back to unarchived rows instead of failing.
TEST(ArchiveListFilter, ReadsTheFilterTextAndWritesItsCondition) {
  using archive::ListFilter;
  struct Case {
    std::optional<std::string> text;
    ListFilter want;
  } cases[] = {
      {std::nullopt, ListFilter::unarchived}, {"", ListFilter::unarchived},
      {"0", ListFilter::unarchived},          {"false", ListFilter::unarchived},
      {"ALL", ListFilter::unarchived},        {"True", ListFilter::unarchived},
      {" 1", ListFilter::unarchived},         {"1", ListFilter::archived},
      {"true", ListFilter::archived},         {"all", ListFilter::all},
  };
  for (const auto& c : cases) EXPECT_EQ(archive::read_list_filter(c.text), c.want) << c.text.value_or("(none)");

  // Each non-empty condition begins with AND, so it can only be appended to a WHERE that already
  // has a term.
  EXPECT_EQ(archive::list_condition(ListFilter::archived, "T.archived_at"), " AND T.archived_at IS NOT NULL");
  // In SQLite a unary plus keeps a term from being used to pick an index without changing its
  // result. The third argument leaves the plus out, so that an index on the column may serve the
  // query.
  EXPECT_EQ(archive::list_condition(ListFilter::unarchived, "T.archived_at"), " AND +T.archived_at IS NULL");
  EXPECT_EQ(archive::list_condition(ListFilter::unarchived, "T.archived_at", true), " AND T.archived_at IS NULL");
  EXPECT_EQ(archive::list_condition(ListFilter::all, "T.archived_at"), "");
}
