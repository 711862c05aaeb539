/*
 * Checks how notes, their links to other records, the paged list and the backlinks behave against
 * a test database. Rows are made through the note functions where the behaviour of a write
 * matters, and by direct SQL where a test needs exact times, archived rows or another user. A
 * pinned clock makes timestamps predictable, so tests can tell a changed note from an untouched
 * one. Refused writes are followed by row counts or a fresh read, to show that note and links are
 * stored together or not at all.
 */
#include "business/note.h"

#include <gtest/gtest.h>

#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

// This user has a User row, which the foreign key on NoteEntity requires. The tests use "ghost"
// for a user without one.
const std::string kUser = "local-default";

struct NoteDb {
  std::unique_ptr<Database> db = people_db();
  // Must stay below db: members are initialised in declaration order, and this reference is taken
  // from the database object.
  sql::Connection& c = db->unlocked_connection();

  // Inserts a note that is expected to succeed. On failure it records the error and returns an
  // empty Note, so the test goes on without reading a failed result.
  Note create(const std::string& title, const std::string& body, std::vector<NoteEntityLink> links = {},
              const std::string& user = kUser) {
    CreateNoteInput in;
    in.title = title;
    in.body = body;
    in.entity_links = std::move(links);
    auto r = note::insert_note(c, user, in);
    EXPECT_TRUE(r.ok()) << r.error_text();
    return r.ok() ? *r : Note{};
  }
  int64_t count(const std::string& sql) { return c.query_int(sql).value(); }
  std::vector<NoteEntityLink> links(const std::string& note_id, const std::string& user = kUser) {
    return note::query_note_entities(c, note_id, user).value();
  }
  // A note row written directly, to control its timestamps.
  void put(const std::string& id, const std::string& updated, const std::string& user = kUser) {
    // ?1 fills both id and title, and ?3 both timestamps, so one argument decides where the row
    // sorts in the list.
    auto s =
        c.execute("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, ?2, ?1, '', ?3, ?3)",
                  id, user, updated);
    ASSERT_TRUE(s.ok()) << s.error_text();
  }
};

// Joins the ids with spaces in result order, so one string comparison checks content and order
// together.
std::string ids(const std::vector<Note>& v) {
  std::string out;
  for (const auto& n : v) out += (out.empty() ? "" : " ") + n.id;
  return out;
}

// Writes links as "type:id" separated by spaces, for example "contact:c1 project:p1". A link with
// an empty id shows as "contact:".
std::string link_text(const std::vector<NoteEntityLink>& v) {
  std::string out;
  for (const auto& l : v) out += (out.empty() ? "" : " ") + l.entity_type + ":" + l.entity_id;
  return out;
}

TEST(NoteWrite, CreateStoresNoteAndEveryLinkableType) {
  NoteDb t;
  FixedClock at("2024-05-01T08:00:00Z");
  // Seven links go in and six come out, sorted by type and then id, whatever order they were given
  // in.
  Note n = t.create("周会", "# 要点",
                    {{"event", "e1"},
                     {"action", "a1"},
                     {"contact", "c1"},
                     {"project", "p1"},
                     {"interaction", "i1"},
                     {"contact", "c1"},
                     {"contact", ""}});
  EXPECT_EQ(n.title, "周会");
  EXPECT_EQ(n.body, "# 要点");
  EXPECT_EQ(n.user_id, kUser);
  EXPECT_EQ(n.created_at, "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(n.updated_at, n.created_at);
  // A new note starts with none of the optional marks set; a single one present would make the
  // whole expression true.
  EXPECT_FALSE(n.archived_at || n.deleted_at || n.imported_from || n.imported_at);
  EXPECT_EQ(n.id.size(), 36u);
  // the repeated link is stored once; an empty id is accepted
  EXPECT_EQ(link_text(t.links(n.id)), "action:a1 contact: contact:c1 event:e1 interaction:i1 project:p1");
  auto got = note::find_note(t.c, n.id, kUser).value();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, "周会");
  // A wrong or empty user gets an empty result, not an error, just like an unknown id.
  EXPECT_FALSE(note::find_note(t.c, n.id, "someone-else").value());
  EXPECT_FALSE(note::find_note(t.c, n.id, "").value());
}

TEST(NoteWrite, RefusedLinksLeaveNothingBehind) {
  NoteDb t;
  struct Case {
    std::vector<NoteEntityLink> links;
    std::string user;
    std::string error;  // empty: the database's own refusal
  } cases[] = {
      {{{"contact", "c1"}, {"note", "n1"}}, kUser, "不支持的关联实体类型: note"},
      {{{"tag", "t1"}}, kUser, "不支持的关联实体类型: tag"},
      {{{"Contact", "c1"}}, kUser, "不支持的关联实体类型: Contact"},
      {{{" contact", "c1"}}, kUser, "不支持的关联实体类型:  contact"},
      {{{"", "c1"}}, kUser, "不支持的关联实体类型: "},
      // the link's user names no User row: the foreign key refuses it after the note row was written
      {{{"contact", "c1"}}, "ghost", ""},
  };
  for (const auto& k : cases) {
    CreateNoteInput in;
    in.title = "t";
    in.body = "b";
    in.entity_links = k.links;
    auto r = note::insert_note(t.c, k.user, in);
    ASSERT_FALSE(r.ok()) << k.error;
    if (!k.error.empty()) EXPECT_EQ(r.error_text(), k.error);
    else EXPECT_NE(r.error_text().find("FOREIGN KEY"), std::string::npos) << r.error_text();
    // Counted inside the loop, so a leftover is blamed on the case that caused it. For "ghost"
    // this proves a rollback, as the note row had already been written.
    EXPECT_EQ(t.count("SELECT count(*) FROM Note"), 0) << k.error;
    EXPECT_EQ(t.count("SELECT count(*) FROM NoteEntity"), 0) << k.error;
  }
  // a note without links for a user without a User row is fine: Note has no foreign key
  CreateNoteInput in;
  in.title = "t";
  in.body = "b";
  EXPECT_TRUE(note::insert_note(t.c, "ghost", in).ok());
}

TEST(NoteWrite, UpdateChangesOnlyWhatIsGiven) {
  NoteDb t;
  std::string id;
  {
    FixedClock at("2024-05-01T08:00:00Z");
    id = t.create("标题", "正文", {{"contact", "c1"}, {"project", "p1"}}).id;
  }
  // The first clock ended with its block, so the note was created on 1 May and the updates run on
  // 2 May.
  FixedClock later("2024-05-02T08:00:00Z");
  // The cases run in order on one note, so each expectation builds on the case before: the title
  // emptied by the third case is still empty in the last two. An unset optional means "leave
  // alone", while an empty string or an empty list is a real new value.
  struct Case {
    const char* name;
    std::optional<std::string> title, body;
    std::optional<std::vector<NoteEntityLink>> links;
    std::string want_title, want_body, want_links;
  } cases[] = {
      {"only id", {}, {}, {}, "标题", "正文", "contact:c1 project:p1"},
      {"title", "新标题", {}, {}, "新标题", "正文", "contact:c1 project:p1"},
      {"body and empty title", "", "新正文", {}, "", "新正文", "contact:c1 project:p1"},
      {"links replaced",
       {},
       {},
       std::vector<NoteEntityLink>{{"event", "e9"}, {"event", "e9"}},
       "",
       "新正文",
       "event:e9"},
      {"empty list removes all", {}, {}, std::vector<NoteEntityLink>{}, "", "新正文", ""},
  };
  for (const auto& k : cases) {
    UpdateNoteInput in;
    in.title = k.title;
    in.body = k.body;
    in.entity_links = k.links;
    auto r = note::update_note_fields(t.c, id, kUser, in);
    ASSERT_TRUE(r.ok()) << k.name << ": " << r.error_text();
    // Two layers are checked: the call succeeded, and it found a live note of this user.
    ASSERT_TRUE(r->has_value()) << k.name;
    EXPECT_EQ((*r)->title, k.want_title) << k.name;
    EXPECT_EQ((*r)->body, k.want_body) << k.name;
    // Even the update that gives nothing but the id moves updated_at, while created_at stays.
    EXPECT_EQ((*r)->updated_at, "2024-05-02T08:00:00.000Z") << k.name;
    EXPECT_EQ((*r)->created_at, "2024-05-01T08:00:00.000Z") << k.name;
    EXPECT_EQ(link_text(t.links(id)), k.want_links) << k.name;
  }
  UpdateNoteInput none;
  // Not finding the note is a success without a value, both for an unknown id and for another
  // user's note.
  EXPECT_FALSE(note::update_note_fields(t.c, "missing", kUser, none).value());
  EXPECT_FALSE(note::update_note_fields(t.c, id, "someone-else", none).value());
}

TEST(NoteWrite, RefusedUpdateChangesNothing) {
  NoteDb t;
  std::string id, ghost_id;
  {
    FixedClock at("2024-05-01T08:00:00Z");
    id = t.create("标题", "正文", {{"contact", "c1"}}).id;
    // Possible without a User row because the note has no links; adding one later is what the
    // foreign key refuses.
    ghost_id = t.create("幽灵", "正文", {}, "ghost").id;
  }
  FixedClock later("2024-05-02T08:00:00Z");
  struct Case {
    // The second case names a note that does not exist and still fails, so link types are checked
    // before a missing note is answered with null.
    std::string id, user;
    std::vector<NoteEntityLink> links;
  } cases[] = {
      {id, kUser, {{"project", "p1"}, {"tag", "x"}}},
      {"missing", kUser, {{"tag", "x"}}},
      // the link row's foreign key refuses the user: the title change must be undone too
      {ghost_id, "ghost", {{"contact", "c1"}}},
  };
  for (const auto& k : cases) {
    UpdateNoteInput in;
    in.title = "改了";
    in.body = "改了";
    in.entity_links = k.links;
    EXPECT_FALSE(note::update_note_fields(t.c, k.id, k.user, in).ok()) << k.id;
  }
  // Naming the tuple type in the first element fixes the element type of the list, which lets the
  // second be written with bare braces.
  for (const auto& [nid, user, want_title, want_links] :
       {std::tuple<std::string, std::string, std::string, std::string>{id, kUser, "标题", "contact:c1"},
        {ghost_id, "ghost", "幽灵", ""}}) {
    auto n = note::find_note(t.c, nid, user).value();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, want_title);
    EXPECT_EQ(n->body, "正文");
    // The clock stood at 2 May during the refused updates, so the old time shows that no part of
    // the row was written.
    EXPECT_EQ(n->updated_at, "2024-05-01T08:00:00.000Z");
    EXPECT_EQ(link_text(t.links(nid, user)), want_links);
  }
}

// A delete answers true once; a foreign user or a second attempt gets false. The link rows are
// really removed, while the note row stays and has deleted_at and updated_at set to the same time.
TEST(NoteWrite, DeleteIsFinalAndDropsLinks) {
  NoteDb t;
  Note n = t.create("t", "b", {{"contact", "c1"}});
  EXPECT_FALSE(note::soft_delete_note(t.c, n.id, "someone-else").value());
  EXPECT_TRUE(note::soft_delete_note(t.c, n.id, kUser).value());
  EXPECT_FALSE(note::soft_delete_note(t.c, n.id, kUser).value());
  EXPECT_FALSE(note::find_note(t.c, n.id, kUser).value());
  EXPECT_EQ(t.count("SELECT count(*) FROM NoteEntity"), 0);
  // the row stays, marked
  EXPECT_EQ(t.count("SELECT count(*) FROM Note WHERE deleted_at IS NOT NULL AND deleted_at = updated_at"), 1);
  // an update still reaches the deleted row but answers null
  UpdateNoteInput in;
  in.title = "x";
  EXPECT_FALSE(note::update_note_fields(t.c, n.id, kUser, in).value());
}

TEST(NoteList, PagesWithTiesAndCursors) {
  NoteDb t;
  // 31 live notes: n00 newest ... n30 oldest, except that n29 and n30 share the time of n29, and
  // n28..n30 share one too, so the page boundary (after the 30th) falls inside a tie
  for (int i = 0; i < 31; ++i) {
    char id[8], at[32];
    std::snprintf(id, sizeof id, "n%02d", i);
    // Seconds run from 59 for n00 down to 31 for n28, and the cap at 28 gives n29 and n30 the same
    // 31.
    std::snprintf(at, sizeof at, "2024-01-01T00:00:%02d.000Z", 59 - std::min(i, 28));
    t.put(id, at);
  }
  // These three are dated a year later than the rest, so a missing filter for archived, deleted or
  // foreign notes would put them at the top of the page.
  t.put("old-archived", "2025-01-01T00:00:00.000Z");
  t.put("deleted", "2025-01-01T00:00:00.000Z");
  t.put("other-user", "2025-01-01T00:00:00.000Z", "someone-else");
  ASSERT_TRUE(t.c.exec("UPDATE Note SET archived_at = 'x' WHERE id = 'old-archived';"
                       "UPDATE Note SET deleted_at = 'x' WHERE id = 'deleted'")
                  .ok());

  auto first = note::query_notes_page(t.c, kUser, std::nullopt).value();
  ASSERT_EQ(first.items.size(), 30u);
  EXPECT_TRUE(first.has_more);
  EXPECT_EQ(first.items.front().id, "n00");
  EXPECT_EQ(first.items.back().id, "n29");  // ties in id order
  const Note& last = first.items.back();
  // The cursor is the time and id of the last item, joined by a comma. The id is needed because
  // n30 has the same time as n29: a cursor of the time alone would skip it or repeat the tie.
  auto second = note::query_notes_page(t.c, kUser, last.updated_at + "," + last.id).value();
  EXPECT_EQ(ids(second.items), "n30");
  EXPECT_FALSE(second.has_more);

  // A cursor selects what sorts strictly after it. After "…:31.000Z,n28" only n29 and n30 are
  // left. With "n,x" as the id all three tied notes follow, because a comma sorts before the digit
  // "2" of "n28". After n00 exactly 30 notes remain.
  struct Case {
    std::optional<std::string> cursor;
    std::string first_id;
    size_t size;
  } cases[] = {
      {std::nullopt, "n00", 30},
      {"", "n00", 30},                          // no comma: ignored
      {"2024-01-01T00:00:31.000Z", "n00", 30},  // a bare timestamp: ignored
      {"2024-01-01T00:00:31.000Z,n28", "n29", 2},
      {"2024-01-01T00:00:31.000Z,", "n28", 3},     // an empty id sorts before every id of the tie
      {"2024-01-01T00:00:31.000Z,n,x", "n28", 3},  // everything after the first comma is the id
      {"2024-01-01T00:00:59.000Z,n00", "n01", 30},
      {"1999-01-01T00:00:00.000Z,z", "", 0},
  };
  for (const auto& k : cases) {
    auto p = note::query_notes_page(t.c, kUser, k.cursor).value();
    EXPECT_EQ(p.items.size(), k.size) << k.cursor.value_or("-");
    // front() of an empty vector is undefined, and the last case expects no items.
    if (!p.items.empty()) {
      EXPECT_EQ(p.items.front().id, k.first_id) << k.cursor.value_or("-");
    }
  }
  EXPECT_TRUE(note::query_notes_page(t.c, "", std::nullopt).value().items.empty());
}

// The limit itself: a full page with nothing behind it must not promise another, whereas 31 notes
// in the test above do.
TEST(NoteList, ExactlyThirtyHasNoMore) {
  NoteDb t;
  for (int i = 0; i < 30; ++i) t.put("n" + std::to_string(i), "2024-01-01T00:00:00.000Z");
  auto p = note::query_notes_page(t.c, kUser, std::nullopt).value();
  EXPECT_EQ(p.items.size(), 30u);
  EXPECT_FALSE(p.has_more);
}

// Archiving hides a note from the list only; find_note still returns it with its archived_at.
TEST(NoteList, ArchivedNoteLeavesTheListButStaysReadable) {
  NoteDb t;
  Note n = t.create("t", "b");
  ASSERT_TRUE(t.c.execute("UPDATE Note SET archived_at = 'x' WHERE id = ?1", n.id).ok());
  EXPECT_TRUE(note::query_notes_page(t.c, kUser, std::nullopt).value().items.empty());
  auto got = note::find_note(t.c, n.id, kUser).value();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->archived_at, "x");
}

TEST(NoteLinks, BacklinksFollowTheNotes) {
  NoteDb t;
  std::string long_body, first200;
  for (int i = 0; i < 250; ++i) {
    std::string ch = (i % 2) ? "联" : "系";
    // Both characters take three bytes in UTF-8, so 200 characters are 600 bytes, and a cut at 200
    // bytes would split the 67th character. Alternating them would also reveal a snippet taken
    // from the wrong position.
    long_body += ch;
    if (i < 200) first200 += ch;
  }
  std::string older, newer, archived, deleted;
  {
    FixedClock at("2024-05-01T08:00:00Z");
    older = t.create("旧", long_body, {{"contact", "c1"}}).id;
    archived = t.create("归档", "b", {{"contact", "c1"}}).id;
    deleted = t.create("删除", "b", {{"contact", "c1"}}).id;
    // Neither link may count for contact c1: one has another id, the other has the same id under
    // another type.
    t.create("别的", "b", {{"contact", "c2"}, {"project", "c1"}});
  }
  {
    FixedClock at("2024-05-03T08:00:00Z");
    newer = t.create("新", "短\n**正文**", {{"contact", "c1"}}).id;
  }
  ASSERT_TRUE(t.c.execute("UPDATE Note SET archived_at = 'x' WHERE id = ?1", archived).ok());
  ASSERT_TRUE(note::soft_delete_note(t.c, deleted, kUser).value());
  // a link row of another user to the same record is not followed
  ASSERT_TRUE(t.c.exec("INSERT INTO User (id, updated_at) VALUES ('u2', 'x')").ok());
  // Its time '2030' sorts above the other notes, so following a foreign link would change the
  // first result as well as the count.
  ASSERT_TRUE(t.c.exec("INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES "
                       "('u2n', 'u2', 'x', 'x', 'x', '2030')")
                  .ok());
  ASSERT_TRUE(t.c.exec("INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES "
                       "('l', 'u2n', 'u2', 'contact', 'c1')")
                  .ok());

  auto b = note::query_note_backlinks(t.c, kUser, "contact", "c1").value();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].note_id, newer);
  // The snippet is the raw body, with line break and Markdown marks kept.
  EXPECT_EQ(b[0].snippet, "短\n**正文**");
  EXPECT_EQ(b[0].updated_at, "2024-05-03T08:00:00.000Z");
  EXPECT_EQ(b[1].note_id, older);
  EXPECT_EQ(b[1].snippet, first200);  // 200 characters, not bytes

  // a rename shows at once and moves the note to the top
  FixedClock later("2024-05-04T08:00:00Z");
  UpdateNoteInput rename;
  rename.title = "改名";
  // value() gives an optional note here, so the assertion also fails if the note was not found.
  ASSERT_TRUE(note::update_note_fields(t.c, older, kUser, rename).value());
  b = note::query_note_backlinks(t.c, kUser, "contact", "c1").value();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].note_title, "改名");
  // unarchived, the note is back
  ASSERT_TRUE(t.c.execute("UPDATE Note SET archived_at = NULL WHERE id = ?1", archived).ok());
  EXPECT_EQ(note::query_note_backlinks(t.c, kUser, "contact", "c1").value().size(), 3u);

  // The type is compared exactly, so "Contact" finds nothing, and a type that cannot be linked
  // gives an empty list, not an error. User u2 sees their own note through the same contact id.
  struct Case {
    std::string user, type, id;
    size_t n;
  } cases[] = {{kUser, "project", "c1", 1},     {kUser, "Contact", "c1", 0}, {kUser, "note", "c1", 0},
               {kUser, "contact", "nobody", 0}, {"", "contact", "c1", 0},    {"u2", "contact", "c1", 1}};
  for (const auto& k : cases)
    EXPECT_EQ(note::query_note_backlinks(t.c, k.user, k.type, k.id).value().size(), k.n) << k.user << k.type << k.id;
}

// Links go in as project b, contact z, contact a and come back sorted by type, then id. The user
// passed in filters the link rows, and archiving the note does not remove them.
TEST(NoteLinks, EntitiesAreSortedAndScopedByTheLinkUser) {
  NoteDb t;
  Note n = t.create("t", "b", {{"project", "b"}, {"contact", "z"}, {"contact", "a"}});
  EXPECT_EQ(link_text(t.links(n.id)), "contact:a contact:z project:b");
  EXPECT_TRUE(t.links(n.id, "someone-else").empty());
  ASSERT_TRUE(t.c.execute("UPDATE Note SET archived_at = 'x' WHERE id = ?1", n.id).ok());
  EXPECT_EQ(t.links(n.id).size(), 3u);
}

}  // namespace
