/*
 * Checks that searching through the trigram side index finds the same records as plain LIKE
 * queries. by_search and by_like each return six sets of ids in the same order of kinds, so that
 * whole answers can be compared at once. The side index is made on first use, filled from the
 * existing rows and then kept current by database triggers, which the tests put under strain with
 * updates, deletes and a dropped trigger. Further tests look at the match expression and at the
 * planner's choice of method, which may change the cost of a search but not its answer.
 */
#include "business/search_index.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>

#include "business/search.h"
#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

const std::string kUser = "local-default";

TEST(SearchIndex, TrigramMatchUsesTheLongestLiteralRun) {
  // Wildcards cut a query into literal runs, and a run of n characters gives n - 2 overlapping
  // trigrams: 量子纠缠态 has five characters and gives three. Runs shorter than three give no
  // expression at all. A double quote inside a trigram is doubled, as the quoted string requires.
  struct Case {
    std::string query;
    std::optional<std::string> want;
  } cases[] = {
      {"王", std::nullopt},
      {"北京", std::nullopt},
      {"北_京%上海", std::nullopt},  // no run of three
      {"季度评审", R"("季度评" AND "度评审")"},
      {"ab%量子纠缠态_x", R"("量子纠" AND "子纠缠" AND "纠缠态")"},
      {"a\"bc", R"("a""b" AND """bc")"},
      {"AbC", R"("AbC")"},
      {"\xff\xfe\xfd", std::nullopt},  // not UTF-8: no narrowing
      {"", std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(search_index::trigram_match(k.query), k.want) << k.query;
}

// Kind tables, the columns searched and the LIKE the search must equal.
struct Reference {
  const char* kind;
  const char* sql;
};
// The order of these entries must match the sets returned by by_search, because the answers are
// compared by position.
const Reference kReference[] = {
    {"contacts",
     "SELECT id FROM Contact WHERE user_id = ?1 AND (nickname LIKE ?2 OR name LIKE ?2 OR company LIKE ?2 "
     "OR email LIKE ?2 OR phone LIKE ?2) AND deleted_at IS NULL"},
    {"interactions", "SELECT id FROM Interaction WHERE user_id = ?1 AND summary LIKE ?2 AND deleted_at IS NULL"},
    {"events",
     "SELECT id FROM Event WHERE user_id = ?1 AND (title LIKE ?2 OR location LIKE ?2) AND deleted_at IS NULL"},
    {"actions",
     "SELECT id FROM Action WHERE user_id = ?1 AND (title LIKE ?2 OR category LIKE ?2) AND deleted_at IS NULL"},
    {"projects", "SELECT id FROM Project WHERE user_id = ?1 AND title LIKE ?2 AND deleted_at IS NULL"},
    {"notes", "SELECT id FROM Note WHERE user_id = ?1 AND (title LIKE ?2 OR body LIKE ?2) AND deleted_at IS NULL"},
};

std::vector<std::set<std::string>> by_like(sql::Connection& c, const std::string& q) {
  std::vector<std::set<std::string>> out;
  for (const auto& r : kReference) {
    auto st = c.prepare(r.sql);
    EXPECT_TRUE(st.ok()) << st.error_text();
    // The query goes into the pattern unescaped, so % and _ typed by a user act as wildcards; the
    // search is held to the same meaning.
    st->bind_all(kUser, "%" + q + "%");
    std::set<std::string> ids;
    while (*st->step()) ids.insert(st->text(0));
    out.push_back(std::move(ids));
  }
  return out;
}

template <class T>
std::set<std::string> id_set(const std::vector<T>& v) {
  std::set<std::string> s;
  for (const auto& r : v) s.insert(r.id);
  return s;
}

std::vector<std::set<std::string>> by_search(sql::Connection& c, const std::string& q) {
  // The limit of -1 leaves the answer uncapped. The reference queries have no LIMIT, so a cap
  // would make the sets differ.
  auto r = search::search_all(c, kUser, q, -1, true);
  EXPECT_TRUE(r.ok()) << r.error_text();
  if (!r.ok()) return {};
  return {id_set(r->contacts), id_set(r->interactions), id_set(r->events),
          id_set(r->actions),  id_set(r->projects),     id_set(r->notes)};
}

struct IndexDb {
  std::unique_ptr<Database> db = people_db();
  // This reference is taken from db, so db must be declared before it: members are initialised in
  // the order of declaration.
  sql::Connection& c = db->unlocked_connection();

  // Most kinds get the text in two searched columns. A contact also gets its id as email, which is
  // searched too, so ids can match a query. A kind that is not named here is stored as a note.
  void put(const std::string& kind, const std::string& id, const std::string& text) {
    Status s;
    if (kind == "contact")
      s = c.execute(
          "INSERT INTO Contact (id, user_id, nickname, company, email, importance, last_interaction_at, "
          "created_at, updated_at) VALUES (?1, ?2, ?3, ?3, ?1, 1, 'x', 'x', 'x')",
          id, kUser, text);
    else if (kind == "interaction")
      s = c.execute("INSERT INTO Interaction (id, user_id, occurred_at, summary) VALUES (?1, ?2, 'x', ?3)", id, kUser,
                    text);
    else if (kind == "event")
      s = c.execute(
          "INSERT INTO Event (id, user_id, title, location, event_type, start_at, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, ?3, 'meeting', 'x', 'x', 'x')",
          id, kUser, text);
    else if (kind == "action")
      s = c.execute("INSERT INTO Action (id, user_id, title, category, updated_at) VALUES (?1, ?2, ?3, ?3, 'x')", id,
                    kUser, text);
    else if (kind == "project")
      s = c.execute(
          "INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES (?1, ?2, ?3, "
          "'general', 's', 'x')",
          id, kUser, text);
    else
      s = c.execute(
          "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?3, "
          "'x', 'x')",
          id, kUser, text);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
};

// In the same order as the sets of by_search, since a test below uses one index for both.
const char* const kKinds[] = {"contact", "interaction", "event", "action", "project", "note"};

// Texts from a small alphabet, so that short and long queries meet many partial matches: the
// narrowed answers must still be exactly LIKE's.
TEST(SearchIndex, AnswersEqualTheLikeDefinition) {
  IndexDb t;
  // The alphabet mixes wildcards, quotes, a wide space and letters in both cases. SQLite's LIKE
  // ignores case for ASCII only, so b matches B but é does not match É, and the index has to
  // respect that difference.
  const char* const alphabet[] = {"量", "子", "纠", "缠", "态", "A", "b", "B", "%", "_", " ", "é", "É", "\"", "\u3000"};
  // The fixed seed repeats the same sequence on each run, so a failing query can be reproduced.
  std::mt19937 rng(7);
  for (const char* kind : kKinds) {
    for (int i = 0; i < 150; ++i) {
      std::string text;
      for (int n = std::uniform_int_distribution<int>(0, 12)(rng); n > 0; --n)
        text += alphabet[std::uniform_int_distribution<size_t>(0, std::size(alphabet) - 1)(rng)];
      t.put(kind, std::string(kind) + std::to_string(i), text);
    }
  }
  // clang-format off
  for (const std::string q : {"量", "量子", "量子纠", "量子纠缠态", "子纠缠", "aBb", "ABB", "abb", "bbb", "ééé", "ÉéÉ",
                              "量_纠", "量子_缠态", "量子%缠态", "%%%", "___", "量子纠%", "%子纠缠", "\"bb", "b\"b",
                              "量\u3000子", "Ab%纠缠态", "量子纠缠态量子纠缠态量子纠缠态", "\\bb", "b b"}) {
    // clang-format on
    EXPECT_EQ(by_search(t.c, q), by_like(t.c, q)) << "query " << q;
  }
}

TEST(SearchIndex, StaysCurrentThroughWritesAndRebuilds) {
  IndexDb t;
  t.put("note", "n1", "量子纠缠态实验");
  EXPECT_EQ(by_search(t.c, "纠缠态")[5], std::set<std::string>{"n1"});  // made on first use, filled from the rows
  t.put("note", "n2", "另一个纠缠态");
  // An update has to take the old trigrams out as well as put the new ones in, or n1 would still
  // turn up for its former text.
  exec(t.c, "UPDATE Note SET title = '改了', body = '没有了' WHERE id = 'n1'");
  EXPECT_EQ(by_search(t.c, "纠缠态")[5], std::set<std::string>{"n2"});
  EXPECT_EQ(by_search(t.c, "没有了")[5], std::set<std::string>{"n1"});
  exec(t.c, "DELETE FROM Note WHERE id = 'n2'");
  EXPECT_TRUE(by_search(t.c, "纠缠态")[5].empty());
  // other column changes leave the side table alone and the row findable
  exec(t.c, "UPDATE Note SET updated_at = 'y' WHERE id = 'n1'");
  EXPECT_EQ(by_search(t.c, "没有了")[5], std::set<std::string>{"n1"});

  // a record table rebuilt by an upgrade loses its triggers; rows written meanwhile are found again
  exec(t.c, "DROP TRIGGER search_tri_note_ai");
  // With its insert trigger dropped, n3 is not indexed when written. The next search has to notice
  // this and refill the index, and n4 then shows that later writes are followed again.
  t.put("note", "n3", "重建之后的纠缠态");
  EXPECT_EQ(by_search(t.c, "纠缠态")[5], std::set<std::string>{"n3"});
  t.put("note", "n4", "再写一条纠缠态");
  EXPECT_EQ(by_search(t.c, "纠缠态")[5], (std::set<std::string>{"n3", "n4"}));
  for (const char* kind : kKinds) t.put(kind, std::string("z-") + kind, "最后的纠缠态");
  auto all = by_search(t.c, "纠缠态");
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(all[k].count(std::string("z-") + kKinds[k]), 1u) << kKinds[k];
  // updates and deletes of every kind leave each side table whole
  for (const char* table : {"Contact", "Interaction", "Event", "Action", "Project", "Note"}) {
    exec(t.c, std::string("DELETE FROM ") + table + " WHERE id LIKE 'z-%'");
    // The side table's name is the prefix followed by the record table's name in lower case, so
    // Note becomes search_tri_note.
    std::string side = std::string("search_tri_") + table;
    for (auto& ch : side) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // In FTS5 this special insert is a command, not a row: it fails when the index is
    // inconsistent, and exec turns that into a test failure.
    exec(t.c, "INSERT INTO " + side + "(" + side + ") VALUES ('integrity-check')");
  }
  EXPECT_EQ(by_search(t.c, "纠缠态")[5], (std::set<std::string>{"n3", "n4"}));
}

TEST(SearchIndex, WithoutTheSideIndexTheSearchStillAnswers) {
  IndexDb t;
  exec(t.c, "CREATE TABLE search_tri_note (x)");  // a name taken: the side index cannot be made
  t.put("note", "n1", "量子纠缠态");
  t.put("contact", "c1", "量子纠缠态");
  // Five, two and one characters: only the first is long enough for a trigram.
  for (const std::string q : {"量子纠缠态", "纠缠", "缠"}) {
    auto got = by_search(t.c, q);
    EXPECT_EQ(got, by_like(t.c, q)) << q;
    // Without this check two empty answers would count as equal.
    EXPECT_EQ(got[5].size(), 1u) << q;
  }
}

TEST(SearchIndex, PlansFollowTheCandidateCount) {
  IndexDb t;
  // Four notes, at 0, 100, 200 and 300, hold the rare text and the other 396 the common one, which
  // puts the two clearly apart in number of candidates.
  for (int i = 0; i < 400; ++i)
    t.put("note", "n" + std::to_string(i), i % 100 == 0 ? "稀有词在这" : "常见词" + std::to_string(i));
  t.put("note", "end", "以琥珀");  // the query's characters end the text
  // The plan is asked for before the first search, so the side index has to be made explicitly.
  ASSERT_TRUE(search_index::ensure(t.c).ok());
  using Way = search_index::Plan::Way;
  // Few candidates are looked up directly, many are used as a filter, and characters that occur
  // nowhere end the search at once. Queries of one or two characters are narrowed as well, even 珀,
  // which ends its text and so begins no trigram. Plain ab, a lone wildcard, empty text and broken
  // UTF-8 fall back to a scan.
  struct Case {
    std::string query;
    Way way;
  } cases[] = {
      {"稀有词", Way::lookup}, {"稀有", Way::lookup},   {"稀", Way::lookup},   {"琥珀", Way::lookup},
      {"珀", Way::lookup},     {"常见词", Way::filter}, {"常见", Way::filter}, {"麒麟", Way::none},
      {"麒麟斑马", Way::none}, {"ab", Way::scan},       {"%", Way::scan},      {"", Way::scan},
      {"常_词", Way::filter},  {"\xff", Way::scan},
  };
  for (const auto& k : cases) {
    auto p = search_index::plan(t.c, "Note", k.query);
    ASSERT_TRUE(p.ok()) << p.error_text();
    EXPECT_EQ(static_cast<int>(p->way), static_cast<int>(k.way)) << k.query;
    EXPECT_EQ(by_search(t.c, k.query), by_like(t.c, k.query)) << k.query;
  }
}

}  // namespace
