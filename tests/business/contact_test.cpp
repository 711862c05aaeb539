/*
 * Exercises contact paging, lookup, creation, update and soft deletion, with each test working on
 * a database of its own from people_db. Rows come from put_contact, raw SQL or the write
 * functions; the contact functions then run, and their results or the tables themselves are
 * compared with expected values. Paging tests turn the last row of a page into the next cursor,
 * made of its sort text, a comma and its id. Write tests also count rows and look for an open
 * transaction, because a failed write must leave nothing behind.
 */
#include "business/contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "business/keep_in_touch.h"
#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

// Folds only A to Z and leaves the bytes of UTF-8 letters alone, so "Bob" and "bob" become equal
// while "É" and "é" stay different. The expected nickname order depends on exactly this folding.
std::string lower(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Gives the text half of a paging cursor. It has to pick the same column as the query does for
// each sort name, and a name it does not know falls through to updated_at, as in before().
std::string sort_key(const Contact& c, const std::string& sort_by) {
  // As the front end makes it: a contact never met sends the empty text.
  if (sort_by == "last_interaction_at") return c.last_interaction_at.value_or("");
  if (sort_by == "created_at") return c.created_at;
  // Needs a nickname that is not null, so callers may seed empty nicknames but not missing ones.
  if (sort_by == "nickname") return *c.nickname;
  return c.updated_at;
}

// The order each sort promises, written independently of the SQL.
bool before(const Contact& a, const Contact& b, const std::string& sort_by) {
  if (sort_by == "last_interaction_at") {
    // Never met (null) comes last.
    if (a.last_interaction_at.has_value() != b.last_interaction_at.has_value())
      return a.last_interaction_at.has_value();
    // Times are fixed-width UTC text, so comparing the strings compares the instants; the greater
    // one, the newer, comes first.
    if (a.last_interaction_at != b.last_interaction_at) return a.last_interaction_at > b.last_interaction_at;
    // Also reached when both contacts were never met: two nulls compare equal, and created_at then
    // decides, newest first.
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
  } else if (sort_by == "created_at") {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
  } else if (sort_by == "nickname") {
    auto la = lower(*a.nickname), lb = lower(*b.nickname);
    if (la != lb) return la < lb;
  } else if (a.updated_at != b.updated_at) {
    return a.updated_at > b.updated_at;
  }
  // Ids are unique, so this last step makes the order total. Without it tied rows could change
  // places between pages and be repeated or skipped. Ids ascend even where the times descend.
  return a.id < b.id;
}

// The defaults list the local user by last interaction, 20 to a page. Filters and cursor are left
// unset, so a test sets only what it is about.
ListContactsParams params(std::string sort_by = "last_interaction_at", int64_t limit = 20) {
  ListContactsParams p;
  p.user_id = "local-default";
  p.sort_by = std::move(sort_by);
  p.limit = limit;
  return p;
}

// Ties on every key, commas and case variants in nicknames.
void seed_ties(sql::Connection& c) {
  const char* times[] = {"2024-01-01T00:00:00.000Z", "2024-02-01T00:00:00.000Z", "2024-03-01T00:00:00.000Z"};
  const char* nicks[] = {"bob", "Bob", "alice", "carl, jr", "Carl", "bob"};
  // The three times and six nicknames repeat at different rates over 17 rows, so every sort meets
  // groups of equal keys that only the later keys can order.
  for (int i = 0; i < 17; ++i) {
    char id[8];
    // Since 7 and 17 share no factor, i * 7 % 17 yields each number from 0 to 16 once, but
    // scrambled: id00, id07, id14, id04 and so on. Insertion order therefore cannot pass for id
    // order.
    std::snprintf(id, sizeof id, "id%02d", (i * 7) % 17);
    put_contact(c, {.id = id,
                    .nickname = nicks[i % 6],
                    .last = times[i % 3],
                    .created = times[(i / 3) % 2],
                    .updated = times[(i / 2) % 3]});
  }
}

// Paging by every sort, on ties alone or with contacts never met (NULL last_interaction_at, ties
// on created_at among them too): each contact comes exactly once, in the order the sort promises.
class EverySort : public ::testing::TestWithParam<bool> {};
// Runs the paging test twice, with GetParam() false and then true. The lambda supplies the suffix
// of the test name, which gtest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ContactList, EverySort, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithContactsNeverMet" : "TiesOnly"; });

TEST_P(EverySort, PagesThroughEveryContactExactlyOnce) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  seed_ties(c);
  size_t total = 17;
  if (GetParam()) {
    // With id17 below, the never-met rows share two created_at values. id03 and id11 were created
    // in February and the others in January, so the tail of the list must read id03, id11, id00,
    // id07, id16, id17.
    exec(c, "UPDATE Contact SET last_interaction_at = NULL WHERE id IN ('id00', 'id03', 'id07', 'id11', 'id16')");
    // The empty nickname makes this row's nickname cursor ",id17", with nothing before the comma.
    put_contact(c, {.id = "id17", .nickname = "", .created = "2024-01-01T00:00:00.000Z"});
    exec(c, "UPDATE Contact SET last_interaction_at = NULL WHERE id = 'id17'");
    total = 18;
  }
  // "Nickname" with a capital is no known sort name, so it must behave like updated_at and not
  // like "nickname".
  for (std::string sort_by : {"last_interaction_at", "created_at", "nickname", "updated_at", "Nickname"}) {
    // A limit of 200 is above the row count, so one page holds everything and gives the ids that
    // before() is checked against.
    auto all = contact::query_contacts_page(c, params(sort_by, 200));
    ASSERT_TRUE(all.ok()) << all.error_text();
    ASSERT_EQ(all->items.size(), total);
    auto expected = all->items;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Contact& a, const Contact& b) { return before(a, b, sort_by); });
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all->items[i].id, expected[i].id) << sort_by << " #" << i;

    for (int64_t size : {1, 2, 3, 5}) {
      SCOPED_TRACE(sort_by + " page " + std::to_string(size));
      auto p = params(sort_by, size);
      std::vector<std::string> seen;
      // The smallest page needs 18 rounds for 18 contacts, so 40 is ample. A cursor that failed to
      // advance would end here and show up as a wrong count instead of a test that never returns.
      for (int guard = 0; guard < 40; ++guard) {
        auto page = contact::query_contacts_page(c, p);
        ASSERT_TRUE(page.ok()) << page.error_text();
        for (const auto& ct : page->items) seen.push_back(ct.id);
        if (!page->has_more) break;
        const Contact& last = page->items.back();
        // A nickname may itself hold a comma: "carl, jr" with id04 gives "carl, jr,id04". Only a
        // split at the last comma recovers both parts, which works because the seeded ids have
        // none.
        p.cursor = sort_key(last, sort_by) + "," + last.id;
      }
      // Checked before the loop below, which indexes expected with positions taken from seen.
      // Missing or repeated rows stop the test here.
      ASSERT_EQ(seen.size(), expected.size());
      for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i].id) << "#" << i;
    }
  }
}

TEST(ContactList, NullLastInteractionSortsLast) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .last = "2024-01-01T00:00:00.000Z"});
  put_contact(c, {.id = "b", .last = "2024-02-01T00:00:00.000Z"});
  put_contact(c, {.id = "z"});
  exec(c, "UPDATE Contact SET last_interaction_at = NULL WHERE id = 'z'");
  // A page of one ends right after "b", the latest contact, so the next query has to cross from
  // dated rows into the null one.
  auto p = params("last_interaction_at", 1);
  auto first = contact::query_contacts_page(c, p);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->items[0].id, "b");
  EXPECT_TRUE(first->has_more);
  // One contact never met no longer hides the list: it reads as null, at the end.
  p.limit = 5;
  // The cursor names "b" itself, which must not come back: the two rows left are "a" and then "z".
  p.cursor = *first->items[0].last_interaction_at + ",b";
  auto rest = contact::query_contacts_page(c, p);
  ASSERT_TRUE(rest.ok()) << rest.error_text();
  ASSERT_EQ(rest->items.size(), 2u);
  EXPECT_EQ(rest->items[1].id, "z");
  EXPECT_EQ(rest->items[1].last_interaction_at, std::nullopt);
  auto one = contact::find_contact(c, "z");
  ASSERT_TRUE(one.ok()) << one.error_text();
  EXPECT_EQ(one->last_interaction_at, std::nullopt);
}

// Text columns whose value was stored with another storage class (the INTEGER affinity of
// importance turns "1" into an integer) read as their text form instead of failing the list.
TEST(ContactList, ValuesOfAnotherStorageClassReadAsText) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a"});
  put_contact(c, {.id = "b"});
  // Three cases in one row: an integer in importance, and numbers written to the company and name
  // columns. Each must come back as the text a reader would expect, "1", "2.5" and "7".
  exec(c, "UPDATE Contact SET importance = 1, company = 2.5, name = 7 WHERE id = 'a'");
  auto page = contact::query_contacts_page(c, params("created_at", 10));
  ASSERT_TRUE(page.ok()) << page.error_text();
  ASSERT_EQ(page->items.size(), 2u);
  // Finds the row by id, so the test does not depend on how the two contacts are ordered.
  const auto& a = page->items[0].id == "a" ? page->items[0] : page->items[1];
  EXPECT_EQ(a.importance, "1");
  EXPECT_EQ(a.company, "2.5");
  EXPECT_EQ(a.name, "7");
}

TEST(ContactList, LimitIsClamped) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  // 205 rows exceed the largest page of 200, so has_more must be true for each limit tried.
  // Starting at 1000 gives all ids four digits, which lets the text comparison with 'c1020' below
  // follow the numbers.
  for (int i = 0; i < 205; ++i) put_contact(c, {.id = "c" + std::to_string(1000 + i)});
  // Zero and negative limits give the default of 20, values from 1 to 200 are taken as they are,
  // and larger ones are cut to 200.
  struct Case {
    int64_t limit;
    size_t size;
  } cases[] = {{0, 20}, {-5, 20}, {1, 1}, {199, 199}, {200, 200}, {500, 200}, {1000000, 200}};
  for (const auto& k : cases) {
    auto page = contact::query_contacts_page(c, params("created_at", k.limit));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->items.size(), k.size) << k.limit;
    EXPECT_TRUE(page->has_more) << k.limit;
  }
  // Exactly a page of matches: no more; one match more: the same page and more.
  exec(c, "UPDATE Contact SET importance = 'high' WHERE id >= 'c1020'");
  // The update left c1000 to c1019 low, exactly 20 rows. A full page alone must not set has_more;
  // there has to be a further match, as with the limit of 19 below.
  auto p = params("created_at", 20);
  p.importance = "low";
  auto exact = contact::query_contacts_page(c, p);
  EXPECT_EQ(exact->items.size(), 20u);
  EXPECT_FALSE(exact->has_more);
  p.limit = 19;
  auto one_less = contact::query_contacts_page(c, p);
  EXPECT_EQ(one_less->items.size(), 19u);
  EXPECT_TRUE(one_less->has_more);
}

TEST(ContactList, FiltersCombine) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "1", .nickname = "xaby", .importance = "high"});
  put_contact(c, {.id = "2", .nickname = "Abe", .importance = "low"});
  put_contact(c, {.id = "3", .nickname = "zed", .importance = "high"});
  put_contact(c, {.id = "4", .nickname = "é", .importance = "high"});
  put_contact(c, {.id = "5", .nickname = "50% off", .importance = "medium"});
  put_contact(c, {.id = "6", .nickname = "", .importance = "low"});
  exec(c, "UPDATE Contact SET company = 'ab corp' WHERE id = '3'");
  // Contact 6 has an empty nickname, so a search for a blank can reach it only through its name,
  // just as contact 3 is found through its company.
  exec(c, "UPDATE Contact SET name = 'with blank' WHERE id = '6'");
  exec(c,
       "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', '1', 'tag-seed-friend'), "
       "('local-default', '3', 'tag-seed-friend'), ('local-default', '2', 'tag-seed-friend')");
  // Contact 2 matches several filters, "ab", low and the tag, but is deleted, so its id must be
  // absent from all results.
  exec(c, "UPDATE Contact SET deleted_at = '2024-05-01T00:00:00.000Z' WHERE id = '2'");

  struct Case {
    // An unset filter does not narrow the list. Empty text differs by field: an empty search
    // matches everyone, while an empty importance is compared as a value and matches nobody. In a
    // search, "_" and "%" act as LIKE wildcards and match all five live contacts. Case is ignored
    // for ASCII only, so "É" does not find "é".
    std::optional<std::string> search, importance, tag_id;
    std::string ids;  // in nickname order
  } cases[] = {
      {{}, {}, {}, "6,5,1,3,4"},
      {"", {}, {}, "6,5,1,3,4"},
      {"AB", {}, {}, "1,3"},
      {"É", {}, {}, ""},
      {" ", {}, {}, "6,5,3"},
      {"_", {}, {}, "6,5,1,3,4"},
      {"%", {}, {}, "6,5,1,3,4"},
      {"0%", {}, {}, "5"},
      {{}, "high", {}, "1,3,4"},
      {{}, "", {}, ""},
      {{}, {}, "tag-seed-friend", "1,3"},
      {{}, {}, "no-such-tag", ""},
      {"ab", "high", "tag-seed-friend", "1,3"},
      {"x", "high", "tag-seed-friend", "1"},
      {"ab", "low", "tag-seed-friend", ""},
  };
  for (const auto& k : cases) {
    auto p = params("nickname");
    p.search = k.search;
    p.importance = k.importance;
    p.tag_id = k.tag_id;
    auto page = contact::query_contacts_page(c, p);
    ASSERT_TRUE(page.ok()) << page.error_text();
    std::string ids;
    // Joins the ids in result order, so one string comparison checks both which contacts match and
    // how they are sorted.
    for (const auto& ct : page->items) ids += (ids.empty() ? "" : ",") + ct.id;
    EXPECT_EQ(ids, k.ids) << k.search.value_or("-") << "/" << k.importance.value_or("-") << "/"
                          << k.tag_id.value_or("-");
    EXPECT_FALSE(page->has_more);
  }
  // A cursor without a comma is ignored.
  auto p = params("nickname");
  p.cursor = "2024-01-01T00:00:00.000Z";
  // Five is the full count of live contacts, so paging starts from the beginning.
  EXPECT_EQ(contact::query_contacts_page(c, p)->items.size(), 5u);
}

TEST(ContactRead, MappingTagsAndLookups) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a"});
  // Values of the wrong type in nullable columns read as absent instead of failing the row: text
  // in avatar_width and a blob in avatar_mime come back empty, while the integer 40 is kept.
  exec(c, "UPDATE Contact SET avatar_width = 'wide', avatar_height = 40, avatar_mime = x'41' WHERE id = 'a'");
  exec(c,
       "INSERT INTO Tag (id, user_id, name) VALUES ('tb', 'local-default', 'b'), ('tA', 'local-default', 'A'), "
       "('ta', 'local-default', 'a'), ('tx', 'local-default', 'x')");
  exec(c,
       "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'a', 'tb'), "
       "('local-default', 'a', 'tA'), ('local-default', 'a', 'ta'), ('local-default', 'a', 'tx')");
  exec(c, "UPDATE Tag SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'tx'");

  auto got = contact::find_contact(c, "a");
  ASSERT_TRUE(got.ok()) << got.error_text();
  EXPECT_FALSE(got->avatar_width);
  EXPECT_EQ(got->avatar_height, 40);
  EXPECT_FALSE(got->avatar_mime);
  std::string names;
  for (const auto& t : got->tags) names += t.name;
  // "A" is byte 0x41 and "a" is 0x61, so the capital leads; a sort that ignored case would see
  // those two as equal.
  EXPECT_EQ(names, "Aab");  // byte order; the deleted tag is not shown

  // The page reads the same tags with one statement for all contacts.
  put_contact(c, {.id = "b"});
  exec(c, "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'b', 'ta')");
  auto page = contact::query_contacts_page(c, params("nickname"));
  ASSERT_EQ(page->items.size(), 2u);
  // Contact "a" has four links, but one leads to the deleted tag "x", so the page shows three, the
  // same as find_contact. Contact "b" must get its own single tag and none of its neighbour's.
  EXPECT_EQ(page->items[0].tags.size(), 3u);
  ASSERT_EQ(page->items[1].tags.size(), 1u);
  EXPECT_EQ(page->items[1].tags[0].id, "ta");
  EXPECT_FALSE(page->items[1].tags[0].deleted_at);

  exec(c, "INSERT INTO \"User\" (id, is_local, updated_at) VALUES ('u2', 0, 'x')");
  put_contact(c, {.id = "other", .user = "u2"});
  // The lookup takes an id and no user, so a contact belonging to u2 is found too; only deletion
  // hides it.
  EXPECT_TRUE(contact::find_contact(c, "other").ok());
  exec(c, "UPDATE Contact SET deleted_at = 'x' WHERE id = 'other'");
  EXPECT_EQ(contact::find_contact(c, "other").error_text(), "Query returned no rows");

  exec(c, "UPDATE Contact SET nickname = NULL WHERE id = 'b'");
  auto nameless = contact::find_contact(c, "b");
  ASSERT_TRUE(nameless.ok()) << nameless.error_text();
  EXPECT_FALSE(nameless->nickname);
  // The key stays in the JSON with a null value, so a consumer can tell a missing nickname from an
  // empty one.
  EXPECT_NE(to_json(*nameless).find("\"nickname\":null,"), std::string::npos);
}

// Rows without a nickname sort first; a cursor from one of them carries the empty text, as the
// front end builds it, and paging still meets every contact exactly once.
TEST(ContactList, NicknamePagingThroughNullAndEmptyNicknames) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  // The "e" ids sort before the "n" ids on purpose. The rows n3 and e1 give cursors ",n3" and
  // ",e1", alike in their empty text, so comparing text and id alone after ",n3" would skip e1 and
  // e2. Paging has to know that n3 has a null nickname and that the empty ones follow.
  const char* ids[] = {"n1", "n2", "n3", "e1", "e2", "a1", "b1"};
  const char* nicks[] = {nullptr, nullptr, nullptr, "", "", "alice", "Bob"};
  for (int i = 0; i < 7; ++i) {
    // Null rows are first stored as "x" and then set to NULL by SQL.
    put_contact(c, {.id = ids[i], .nickname = nicks[i] ? nicks[i] : "x"});
    if (!nicks[i]) exec(c, std::string("UPDATE Contact SET nickname = NULL WHERE id = '") + ids[i] + "'");
  }
  const std::vector<std::string> expected = {"n1", "n2", "n3", "e1", "e2", "a1", "b1"};
  for (int64_t size : {1, 2, 3, 4}) {
    SCOPED_TRACE(size);
    auto p = params("nickname", size);
    std::vector<std::string> seen;
    // Seven rows need at most seven pages; the bound ends the loop if a cursor does not advance.
    for (int guard = 0; guard < 20; ++guard) {
      auto page = contact::query_contacts_page(c, p);
      ASSERT_TRUE(page.ok()) << page.error_text();
      for (const auto& ct : page->items) seen.push_back(ct.id);
      if (!page->has_more) break;
      const Contact& last = page->items.back();
      p.cursor = last.nickname.value_or("") + "," + last.id;
    }
    EXPECT_EQ(seen, expected);
  }
}

// Leaves all optional fields unset, so tests that use it see the defaults of insert_contact.
CreateContactInput create_in(std::string nickname) {
  CreateContactInput in;
  in.user_id = "local-default";
  in.nickname = std::move(nickname);
  return in;
}

TEST(ContactWrite, CreateStoresDefaultsAndIsAllOrNothing) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  // An unset importance becomes "low", but an empty one is stored as given. A cadence of 0 or -3
  // is stored as null, and only a positive one such as 45 is kept.
  struct Case {
    std::optional<std::string> importance;
    std::optional<int64_t> cadence;
    std::string want_importance;
    std::optional<int64_t> want_cadence;
  } cases[] = {{{}, {}, "low", {}}, {"", 0, "", {}}, {"high", -3, "high", {}}, {"medium", 45, "medium", 45}};
  for (const auto& k : cases) {
    auto in = create_in("nick");
    in.importance = k.importance;
    in.keep_in_touch_cadence_days = k.cadence;
    in.tag_ids = std::vector<std::string>{"tag-seed-friend", "tag-seed-colleague"};
    auto r = contact::insert_contact(c, in);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->importance, k.want_importance);
    EXPECT_EQ(r->keep_in_touch_cadence_days, k.want_cadence);
    // One reading of the clock fills created_at, updated_at and last_interaction_at, so a new
    // contact counts as met at its creation. The 24 characters are the form
    // 2024-01-01T00:00:00.000Z.
    EXPECT_EQ(r->created_at, r->updated_at);
    EXPECT_EQ(r->created_at, r->last_interaction_at);
    EXPECT_EQ(r->created_at.size(), 24u);
    EXPECT_FALSE(r->deleted_at);
    EXPECT_FALSE(r->avatar_storage_key);
    ASSERT_EQ(r->tags.size(), 2u);
    EXPECT_LT(r->tags[0].name, r->tags[1].name);
  }
  int64_t before = *c.query_int("SELECT count(*) FROM Contact");
  // Both lists begin with a valid tag and fail on the second entry, one unknown and one repeated.
  // The contact row and any link already written must go too.
  for (auto tags : {std::vector<std::string>{"tag-seed-friend", "missing"},
                    std::vector<std::string>{"tag-seed-friend", "tag-seed-friend"}}) {
    auto in = create_in("broken");
    in.tag_ids = tags;
    auto r = contact::insert_contact(c, in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*c.query_int("SELECT count(*) FROM Contact"), before) << r.error_text();
  }
  // Four successful creates with two tags each make 8, so the two failed ones left no link behind.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM ContactTag"), 8);
  EXPECT_FALSE(c.in_transaction());
}

TEST(ContactWrite, CreateReleasesTheEmailOfADeletedContact) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  auto in = create_in("first");
  in.email = "same@example.com";
  auto first = contact::insert_contact(c, in);
  ASSERT_TRUE(first.ok()) << first.error_text();

  // A live holder keeps the address: the second create fails and writes nothing.
  auto clash = contact::insert_contact(c, in);
  ASSERT_FALSE(clash.ok());
  // The kind lets a caller tell a taken address from other failures, and the message names both
  // the address and the nickname of its holder.
  EXPECT_EQ(clash.error().kind, ErrorKind::conflict);
  EXPECT_EQ(clash.error_text(), "邮箱“same@example.com”已被联系人“first”使用，请换一个邮箱");
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Contact WHERE email = 'same@example.com'"), 1);

  ASSERT_TRUE(contact::soft_delete_contact(c, first->id).ok());
  in.nickname = "again";
  auto again = contact::insert_contact(c, in);
  ASSERT_TRUE(again.ok()) << again.error_text();
  EXPECT_EQ(again->email, "same@example.com");
  // Deletion alone leaves the address on the row; the next create that wants it sets it to NULL
  // there. The deleted row itself stays.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Contact WHERE email IS NULL AND deleted_at IS NOT NULL AND id = '" +
                         first->id + "'"),
            1);

  // A failing create rolls the release back with it: the deleted row keeps its address.
  auto other = create_in("other");
  other.email = "other@example.com";
  auto o = contact::insert_contact(c, other);
  ASSERT_TRUE(o.ok());
  ASSERT_TRUE(contact::soft_delete_contact(c, o->id).ok());
  // The unknown tag makes the create fail although the address could have been taken over.
  other.tag_ids = std::vector<std::string>{"missing"};
  ASSERT_FALSE(contact::insert_contact(c, other).ok());
  // The one row counted is the deleted contact. A release kept after the failure would give 0, and
  // a half-written new contact would hold the address as well.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Contact WHERE email = 'other@example.com'"), 1);
  EXPECT_FALSE(c.in_transaction());
}

TEST(ContactWrite, UpdateTakesTheEmailOfADeletedContact) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  auto in = create_in("gone");
  in.email = "same@example.com";
  auto gone = contact::insert_contact(c, in);
  ASSERT_TRUE(gone.ok()) << gone.error_text();
  ASSERT_TRUE(contact::soft_delete_contact(c, gone->id).ok());
  auto live = contact::insert_contact(c, create_in("live"));
  ASSERT_TRUE(live.ok());

  UpdateContactInput up;
  up.id = live->id;
  // The address still sits on the deleted row, so update has to release it there just as create
  // does.
  up.email = "same@example.com";
  auto r = contact::update_contact_fields(c, up);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->email, "same@example.com");
  // A live holder still keeps it.
  auto third = contact::insert_contact(c, create_in("third"));
  // Only the target id changes. The address now belongs to "live", which is not deleted, so the
  // same request becomes a conflict.
  up.id = third->id;
  auto clash = contact::update_contact_fields(c, up);
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().kind, ErrorKind::conflict);
  EXPECT_EQ(clash.error_text(), "邮箱“same@example.com”已被联系人“live”使用，请换一个邮箱");
}

TEST(ContactWrite, UpdateWritesOnlyGivenFields) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  FixedClock clk("2024-06-01T10:00:00.000Z");
  put_contact(c, {.id = "a", .nickname = "old", .importance = "high"});
  exec(c, "UPDATE Contact SET name = 'Name', company = 'Co', keep_in_touch_cadence_days = 9 WHERE id = 'a'");
  exec(c, "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'a', 'tag-seed-friend')");

  // Even with no field given, the update stamps updated_at from the fixed clock and writes the
  // reminder kit-a; the other values and the tag stay.
  UpdateContactInput only_id;
  only_id.id = "a";
  auto r = contact::update_contact_fields(c, only_id);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->updated_at, "2024-06-01T10:00:00.000Z");
  EXPECT_EQ(r->name, "Name");
  EXPECT_EQ(r->keep_in_touch_cadence_days, 9);
  EXPECT_EQ(r->tags.size(), 1u);
  // The reminder follows the override of 9 days.
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a"), "2024-01-10T00:00:00.000Z");

  UpdateContactInput in;
  in.id = "a";
  // Empty text is a value and is stored, unlike an unset field. Company and importance are unset
  // here and keep what they had.
  in.name = "";
  in.nickname = "new";
  // Zero removes the override, and null is stored. The reminder then follows importance: with nine
  // days it was due on 10 January, counted from 1 January, and with the 30 days of "high" it moves
  // to 31 January.
  in.keep_in_touch_cadence_days = 0;
  // The list replaces the whole set, so the earlier friend tag goes and exactly these two remain.
  in.tag_ids = std::vector<std::string>{"tag-seed-family", "tag-seed-classmate"};
  r = contact::update_contact_fields(c, in);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(r->nickname, "new");
  EXPECT_EQ(r->name, "");
  EXPECT_EQ(r->company, "Co");
  EXPECT_EQ(r->importance, "high");
  EXPECT_FALSE(r->keep_in_touch_cadence_days);
  ASSERT_EQ(r->tags.size(), 2u);
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a"), "2024-01-31T00:00:00.000Z");

  in = {};
  in.id = "a";
  // An empty list removes all tags, whereas an unset one leaves them as they are.
  in.tag_ids = std::vector<std::string>{};
  EXPECT_TRUE(contact::update_contact_fields(c, in)->tags.empty());

  // A failing tag list changes nothing at all.
  in = {};
  in.id = "a";
  in.nickname = "should not stick";
  in.tag_ids = std::vector<std::string>{"tag-seed-friend", "missing"};
  EXPECT_FALSE(contact::update_contact_fields(c, in).ok());
  EXPECT_EQ(text_of(c, "SELECT nickname FROM Contact WHERE id = ?1", "a"), "new");
  // The contact had no tags before the failing call, so a count of 0 shows that the valid first
  // tag was not kept.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM ContactTag WHERE contact_id = 'a'"), 0);

  in = {};
  in.id = "nobody";
  EXPECT_EQ(contact::update_contact_fields(c, in).error_text(), "Query returned no rows");
  // An unknown id must give the same error with a tag list as without one, so the tag path may not
  // succeed quietly on a contact that is not there.
  in.tag_ids = std::vector<std::string>{};
  EXPECT_EQ(contact::update_contact_fields(c, in).error_text(), "Query returned no rows");
}

TEST(ContactWrite, SoftDeleteHidesEverywhere) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  FixedClock clk("2024-06-01T10:00:00.000Z");
  auto in = create_in("gone");
  in.importance = "high";
  in.tag_ids = std::vector<std::string>{"tag-seed-friend"};
  auto made = contact::insert_contact(c, in);
  ASSERT_TRUE(made.ok());
  const std::string id = made->id;
  // Writes the reminder explicitly before the deletion, so there is something for the deletion to
  // remove.
  ASSERT_TRUE(keep_in_touch::reschedule_contact(c, id).ok());

  ASSERT_TRUE(contact::soft_delete_contact(c, id).ok());
  // Repeating a deletion succeeds, and so does deleting an id that does not exist.
  ASSERT_TRUE(contact::soft_delete_contact(c, id).ok());
  ASSERT_TRUE(contact::soft_delete_contact(c, "nobody").ok());
  EXPECT_EQ(contact::find_contact(c, id).error_text(), "Query returned no rows");
  EXPECT_TRUE(contact::query_contacts_page(c, params())->items.empty());
  auto p = params();
  p.tag_id = "tag-seed-friend";
  EXPECT_TRUE(contact::query_contacts_page(c, p)->items.empty());
  // Neither count filters on deleted_at, so links and reminders must be gone as rows, not just
  // marked.
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM ContactTag"), 0);
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Reminder"), 0);

  // Still reachable by update, which answers the deleted row and keeps it reminder-free.
  UpdateContactInput up;
  up.id = id;
  up.name = "late edit";
  // Update reaches a row that find_contact refuses. The late edit must neither clear deleted_at
  // nor schedule a new reminder.
  auto r = contact::update_contact_fields(c, up);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->deleted_at, "2024-06-01T10:00:00.000Z");
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Reminder"), 0);
}

}  // namespace
