/*
 * Runs search::search_all on a fixture database and checks which rows of six kinds it finds, in
 * what order and in what shape. SearchDb writes the rows with its own SQL, so the tests do not
 * lean on the code that creates each kind. find() runs one search, and summary() flattens the
 * answer into a single string of ids with a bar between kinds, so a table of queries can be
 * checked by plain equality.
 */
#include "business/search.h"

#include <gtest/gtest.h>

#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

const std::string kUser = "local-default";

// One row of each searchable kind per call, written with plain SQL.
struct SearchDb {
  // db has to stay declared before c: members are initialised in declaration order, and c is a
  // reference taken from db.
  std::unique_ptr<Database> db = people_db();
  sql::Connection& c = db->unlocked_connection();

  // Values are bound in list order to ?1, ?2 and so on, and an empty optional becomes SQL NULL. A
  // failed ASSERT leaves run() but not the test that called it, so the test goes on without the
  // row.
  void run(const std::string& sql, const std::vector<std::optional<std::string>>& args) {
    auto st = c.prepare(sql);
    ASSERT_TRUE(st.ok()) << st.error_text();
    int i = 1;
    for (const auto& a : args) st->bind(i++, a);
    auto s = st->run();
    ASSERT_TRUE(s.ok()) << s.error_text() << "\n" << sql;
  }
  void contact(const std::string& id, std::optional<std::string> nickname, std::optional<std::string> company = {},
               std::string updated = "2024-01-01", std::string user = kUser) {
    run("INSERT INTO Contact (id, user_id, nickname, company, importance, last_interaction_at, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, 1, 'x', 'x', ?5)",
        {id, user, nickname, company, updated});
  }
  void interaction(const std::string& id, const std::string& summary, std::string occurred = "2024-01-01",
                   std::optional<std::string> contact_id = {}) {
    run("INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary) VALUES (?1, ?2, ?3, ?4, ?5)",
        {id, kUser, contact_id, occurred, summary});
  }
  void event(const std::string& id, const std::string& title, std::optional<std::string> location = {},
             std::optional<std::string> start = "2024-01-01", std::optional<std::string> project_id = {}) {
    run("INSERT INTO Event (id, user_id, title, event_type, start_at, location, project_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 'meeting', ?4, ?5, ?6, 'x', 'x')",
        {id, kUser, title, start, location, project_id});
  }
  void action(const std::string& id, const std::string& title, std::optional<std::string> category = {},
              std::optional<std::string> due = "2024-01-01") {
    run("INSERT INTO Action (id, user_id, title, category, due_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'x')",
        {id, kUser, title, category, due});
  }
  void project(const std::string& id, const std::string& title, std::string updated = "2024-01-01") {
    run("INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES (?1, ?2, ?3, 'general', "
        "'s', ?4)",
        {id, kUser, title, updated});
  }
  void note(const std::string& id, const std::string& title, const std::string& body,
            std::string updated = "2024-01-01") {
    run("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'x', ?5)",
        {id, kUser, title, body, updated});
  }

  // A failed search is recorded as a test failure and turned into an empty answer, so callers can
  // read the result without checking it.
  SearchResults find(const std::string& q, std::optional<int64_t> limit = {}, bool archived = true,
                     const std::string& user = kUser) {
    auto r = search::search_all(c, user, q, limit, archived);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : SearchResults{};
  }
};

template <class T>
std::string ids(const std::vector<T>& v) {
  std::string out;
  for (const auto& r : v) out += (out.empty() ? "" : " ") + r.id;
  return out;
}

// "contacts|interactions|events|actions|projects|notes", ids in answer order.
std::string summary(const SearchResults& r) {
  return ids(r.contacts) + "|" + ids(r.interactions) + "|" + ids(r.events) + "|" + ids(r.actions) + "|" +
         ids(r.projects) + "|" + ids(r.notes);
}

TEST(Search, MatchesTheLikeDefinitionOverAllSixKinds) {
  SearchDb t;
  // Joined together, nickname and company would read 王小明北京. The query 小明北 finds nothing only
  // because each column is matched by itself.
  t.contact("c1", "王小明", "北京科技有限公司");
  t.contact("c2", "Alice", "ACME");
  t.contact("c3", std::nullopt, std::nullopt);  // every searched column NULL: never found
  t.interaction("i1", "和王小明在北京吃饭");
  t.interaction("i2", "电话 100% 确认");
  t.event("e1", "季度评审会议", "上海");
  t.event("e2", "acme kickoff", std::nullopt);
  t.action("a1", "准备报价单", "销售");
  t.action("a2", "写周报_草稿", std::nullopt);
  t.project("p1", "北京分公司项目");
  t.project("p2", "Été launch");
  t.note("n1", "会议纪要", "与王小明讨论季度评审");
  t.note("n2", "随想", "a_b and a%b");

  // An empty want marks a query that matches any text. A query that should find nothing is written
  // as the five bars "|||||", so the two cannot be confused.
  struct Case {
    std::string query;
    std::string want;
  } cases[] = {
      {"王", "c1|i1||||n1"},      // one character
      {"北京", "c1|i1|||p1|"},    // two characters
      {"季度评审", "||e1|||n1"},  // four characters
      {"小明北", "|||||"},        // not contiguous: no match
      {"acme", "c2||e2|||"},      // ASCII letters fold
      {"ACME KICK", "||e2|||"},
      {"été", "|||||"},  // non-ASCII letters do not fold
      {"Été", "||||p2|"},
      {"王_明", "c1|i1||||n1"},    // "_" stands for any one character
      {"季度%评审", "||e1|||n1"},  // "%" for any run
      {"100%", "|i2||||"},
      {"_草", "|||a2||"},
      {"a_b", "|||||n2"},   // "_" also matches itself
      {"销售", "|||a1||"},  // action category
      {"上海", "||e1|||"},  // event location
      {"%", ""},
      {"", ""},
      {"\\", "|||||"},
  };
  for (const auto& k : cases) {
    std::string got = summary(t.find(k.query));
    // Everything but the contact without any searched text; ties come back in any order.
    if (k.want.empty()) {
      // Thirteen rows were written, and NULL never matches LIKE, not even with "%", so c3 drops
      // out. That leaves two rows of each of the six kinds: 12.
      auto r = t.find(k.query);
      EXPECT_EQ(r.contacts.size() + r.interactions.size() + r.events.size() + r.actions.size() + r.projects.size() +
                    r.notes.size(),
                12u)
          << k.query;
      continue;
    }
    EXPECT_EQ(got, k.want) << "query " << k.query;
  }
}

// What a person types is looked for whole; a query past 200 characters (a pasted page) is looked
// for by its first 200, cut between characters, so it answers as fast as a typed one.
TEST(Search, LongQueriesAreLookedForByTheirFirst200Characters) {
  SearchDb t;
  std::string han199, han200;
  for (int i = 0; i < 199; ++i) han199 += "笔";
  // "笔" takes three bytes in UTF-8, so han200 is 200 characters but 600 bytes. A cut after 200
  // bytes would keep about 66 characters and would also find the note "short".
  han200 = han199 + "笔";
  t.note("whole", "t", han200 + "尾");
  t.note("short", "t", han199 + "x");
  t.note("ascii", "t", std::string(200, 'a'));
  // The query of 200 b and a "d" is cut to the 200 b and finds this contact. After 199 b the "d"
  // is the 200th character, still counts, and nothing is found.
  t.contact("cut", std::string(200, 'b') + "c");
  struct Case {
    std::string query, want;
  } cases[] = {
      {han200, "|||||whole"},
      {han200 + "尾", "|||||whole"},
      {han200 + "不在任何地方", "|||||whole"},  // only the first 200 characters count
      {han199 + "x", "|||||short"},
      {std::string(200, 'a') + "z", "|||||ascii"},
      {std::string(200, 'b') + "d", "cut|||||"},
      {std::string(10 * 1024 * 1024, 'a'), "|||||ascii"},
      {std::string(199, 'b') + "d", "|||||"},  // a typed query is still exact
  };
  for (const auto& k : cases) EXPECT_EQ(summary(t.find(k.query)), k.want) << k.query.size();
}

TEST(Search, OrdersLimitsAndFilters) {
  SearchDb t;
  // The day parts run from 10 to 34, so n24 is the greatest as text, and 25 notes are more than
  // the default limit lets through.
  for (int i = 0; i < 25; ++i)
    t.note("n" + std::to_string(i), "会议" + std::to_string(i), "", "2024-01-" + std::to_string(10 + i));
  t.event("e-late", "会议", {}, "2024-03-01");
  t.event("e-none", "会议", {}, std::nullopt);  // an event row needs its start: skipped, the rest still found
  t.event("e-early", "会议", {}, "2024-02-01");
  t.action("a-late", "会议", {}, "2024-03-01");
  // Unlike the event without a start, an action without a due time stays in the answer. SQLite
  // sorts NULL before text, so it comes first in ascending order.
  t.action("a-none", "会议", {}, std::nullopt);
  t.interaction("i-old", "会议", "2024-01-01");
  t.interaction("i-new", "会议", "2024-06-01");
  t.contact("c-old", "会议", {}, "2024-01-01");
  t.contact("c-new", "会议", {}, "2024-06-01");
  t.project("p-old", "会议", "2024-01-01");
  t.project("p-new", "会议", "2024-06-01");

  auto r = t.find("会议");
  EXPECT_EQ(r.notes.size(), 20u);  // no limit given: 20 a kind
  EXPECT_EQ(r.notes.front().id, "n24");
  EXPECT_EQ(ids(r.events), "e-early e-late");
  EXPECT_EQ(ids(r.actions), "a-none a-late");
  EXPECT_EQ(ids(r.interactions), "i-new i-old");
  EXPECT_EQ(ids(r.contacts), "c-new c-old");
  EXPECT_EQ(ids(r.projects), "p-new p-old");

  // Zero is a real limit and answers nothing, while a negative one lifts the limit, as in SQLite's
  // LIMIT: -1 gives all 25 notes.
  EXPECT_EQ(summary(t.find("会议", 0)), "|||||");
  EXPECT_EQ(t.find("会议", -1).notes.size(), 25u);
  EXPECT_EQ(t.find("会议", 2).notes.size(), 2u);
  EXPECT_EQ(summary(t.find("会议", {}, true, "someone-else")), "|||||");
}

TEST(Search, ArchivedAndDeletedRows) {
  SearchDb t;
  t.contact("c1", "档案");
  t.interaction("i1", "档案");
  t.event("e1", "档案");
  t.action("a1", "档案");
  t.project("p1", "档案");
  t.note("n1", "档案", "");
  t.contact("c2", "档案");
  t.interaction("i2", "档案");
  t.event("e2", "档案");
  t.action("a2", "档案");
  t.project("p2", "档案");
  t.note("n2", "档案", "");
  // "_" in LIKE is any one character, so '_1' picks c1, e1, a1, p1 and n1. Interaction is not in
  // this list, so i1 is not archived.
  for (const char* table : {"Contact", "Event", "Action", "Project", "Note"})
    exec(t.c, std::string("UPDATE ") + table + " SET archived_at = 'x' WHERE id LIKE '_1'");
  for (const char* table : {"Contact", "Interaction", "Event", "Action", "Project", "Note"})
    exec(t.c, std::string("UPDATE ") + table + " SET deleted_at = 'x' WHERE id LIKE '_2'");
  EXPECT_EQ(summary(t.find("档案")), "c1|i1|e1|a1|p1|n1");
  // The flag acts on events, actions, projects and notes; the archived contact c1 is still found
  // without it.
  EXPECT_EQ(summary(t.find("档案", {}, false)), "c1|i1||||");
}

TEST(Search, RecordShapesOfTheAnswer) {
  SearchDb t;
  // The keyword starts at character 211. Search looks through the whole body to find it, yet the
  // answer carries the first 200 characters, which are 200 * 3 bytes in UTF-8.
  std::string body;
  for (int i = 0; i < 210; ++i) body += "字";
  body += "关键词";
  t.note("n1", "t", body);
  t.contact("c1", "关键词");
  // Gives c1 a tag, so the empty tags below show that search does not load them, not that there
  // were none.
  exec(t.c, "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'c1', 'tag-seed-friend')");
  t.project("p1", "项目");
  t.contact("c2", "老王");
  t.event("e1", "关键词", {}, "2024-01-01", "p1");
  // event() has no contact argument, so the contact is set here. The name of c2 does not contain
  // the query, which keeps the contact answer at one row.
  exec(t.c, "UPDATE Event SET contact_id = 'c2' WHERE id = 'e1'");
  t.interaction("i1", "关键词", "2024-01-01", "c2");

  auto r = t.find("关键词");
  ASSERT_EQ(r.notes.size(), 1u);  // found after the 200th character
  EXPECT_EQ(r.notes[0].body, body.substr(0, 200 * 3));
  ASSERT_EQ(r.contacts.size(), 1u);
  EXPECT_TRUE(r.contacts[0].tags.empty());
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].contact_nickname, "老王");
  EXPECT_EQ(r.events[0].project_title, "项目");
  ASSERT_EQ(r.interactions.size(), 1u);
  EXPECT_EQ(r.interactions[0].contact_nickname, "老王");
}

}  // namespace
