// The update statement names only the given columns; a cleared member stores NULL.
#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "core/partial_update.h"

using namespace lumaret;

namespace {

// Opening ":memory:" gives each connection a private database that lasts only as long as it does,
// so no case sees another's writes.
sql::Connection table_with_a_row() {
  auto c = std::move(sql::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).value();
  EXPECT_TRUE(
      c.exec("CREATE TABLE t (id TEXT, a TEXT, n INTEGER, b TEXT); INSERT INTO t VALUES ('r', 'a0', 7, 'b0')").ok());
  return c;
}

std::string row(sql::Connection& c) {
  // quote() renders each value as an SQL literal, which keeps NULL apart from the text 'NULL' and
  // the number 7 apart from '7'.
  auto st = std::move(c.prepare("SELECT quote(a) || ' ' || quote(n) || ' ' || quote(b) FROM t WHERE id = 'r'")).value();
  EXPECT_TRUE(*st.step());
  return st.text(0);
}

}  // namespace

TEST(PartialUpdate, EachMemberIsLeftSetOrCleared) {
  struct Case {
    const char* name;
    // A default Clearable leaves its column out, while cleared() names the column and binds NULL.
    // The optional below has no cleared state: nullopt only leaves b out.
    Clearable<std::string> a;
    Clearable<int64_t> n;
    std::optional<std::string> b;
    std::string sql, after;
  } cases[] = {
      {"nothing given", {}, {}, std::nullopt, "UPDATE t SET  WHERE id = ?1", "'a0' 7 'b0'"},
      {"values", std::string("x"), int64_t{9}, "y", "UPDATE t SET a = ?1, n = ?2, b = ?3 WHERE id = ?4", "'x' 9 'y'"},
      {"cleared", Clearable<std::string>::cleared(), Clearable<int64_t>::cleared(), std::nullopt,
       "UPDATE t SET a = ?1, n = ?2 WHERE id = ?3", "NULL NULL 'b0'"},
      {"an empty text is a value", std::string(""), {}, "", "UPDATE t SET a = ?1, b = ?2 WHERE id = ?3", "'' 7 ''"},
  };
  for (const auto& k : cases) {
    auto c = table_with_a_row();
    sql::PartialUpdate u("t");
    // The call order fixes the placeholder numbers, and the id takes the next one: a and b given
    // without n become ?1 and ?2, the id ?3.
    u.set_given("a", k.a).set_given("n", k.n).set_given("b", k.b);
    EXPECT_EQ(u.sql(), k.sql) << k.name;
    auto ran = u.run(c, "r");
    // With no column the statement is not SQL: the caller decides whether to run it.
    EXPECT_EQ(ran.ok(), !u.empty()) << k.name << ": " << (ran.ok() ? "" : ran.error_text());
    EXPECT_EQ(row(c), k.after) << k.name;
  }
}

TEST(PartialUpdate, SetAlwaysWritesAndBindsEachKindOfValue) {
  auto c = table_with_a_row();
  sql::PartialUpdate u("t");
  // Unlike set_given, set with an empty optional still names the column and stores NULL; true is
  // stored as 1.
  u.set("a", std::optional<std::string>{}).set("n", true).set("b", sql::Null{});
  ASSERT_TRUE(u.run(c, "r").ok());
  EXPECT_EQ(row(c), "NULL 1 NULL");
  sql::PartialUpdate v("t");
  v.set("a", std::string_view("s")).set("n", int64_t{-3}).set("b", std::optional<std::string>("o"));
  ASSERT_TRUE(v.run(c, "r").ok());
  EXPECT_EQ(row(c), "'s' -3 'o'");
  // Another id is another row: nothing of this one changes.
  ASSERT_TRUE(v.run(c, "other").ok());
  EXPECT_EQ(row(c), "'s' -3 'o'");
}
