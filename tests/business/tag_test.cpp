/*
 * Checks the tag functions directly on the fixture database, which starts with four tags. The
 * tests follow a tag through its life: created with a colour worked out from its name, renamed,
 * soft-deleted, and brought back by creating the same name again. listed() joins the names of the
 * live tags into one string, so order and membership are checked in one comparison.
 */
#include "business/tag.h"

#include <gtest/gtest.h>

#include "business/contact.h"
#include "people_fixture.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

TEST(Tag, ColourFromNameHash) {
  struct Case {
    std::string name, color;
  } cases[] = {{"", "#22c55e"}, {"a", "#a855f7"}, {"abc", "#f43f5e"}};
  for (const auto& k : cases) EXPECT_EQ(tag::color_for_name(k.name), k.color) << k.name;
}

CreateTagInput named(std::string name) { return CreateTagInput{"local-default", std::move(name)}; }

std::string listed(sql::Connection& c) {
  std::string out;
  // A flag is used instead of testing out for emptiness because a tag name may be "": the names ""
  // and "abc" have to give ",abc", not "abc".
  bool first = true;
  auto tags = tag::list_user_tags(c, "local-default").value();
  for (const auto& t : tags) {
    out += (first ? "" : ",") + t.name;
    first = false;
  }
  return out;
}

TEST(Tag, CreateListAndUniqueNames) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  EXPECT_EQ(listed(c), "同事,同学,家人,朋友");

  auto t = tag::insert_tag(c, named("abc"));
  ASSERT_TRUE(t.ok()) << t.error_text();
  EXPECT_EQ(t->color, "#f43f5e");
  EXPECT_EQ(t->created_at.size(), 19u);  // the column default: "YYYY-MM-DD HH:MM:SS"
  EXPECT_EQ(t->created_at[10], ' ');
  EXPECT_FALSE(t->deleted_at);
  EXPECT_EQ(tag::insert_tag(c, named(""))->color, "#22c55e");
  EXPECT_EQ(listed(c), ",abc,同事,同学,家人,朋友");

  for (const char* taken : {"朋友", "abc"}) {
    auto dup = tag::insert_tag(c, named(taken));
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error_text(), "UNIQUE constraint failed: Tag.user_id, Tag.name") << taken;
  }
  EXPECT_TRUE(tag::insert_tag(c, named("ABC")).ok());  // names are compared byte for byte
  EXPECT_EQ(tag::insert_tag(c, CreateTagInput{"nobody", "x"}).error_text(), "FOREIGN KEY constraint failed");
}

TEST(Tag, RenameRecoloursAndDeletedTagsStayOut) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  auto t = tag::insert_tag(c, named("a")).value();

  UpdateTagInput up{t.id, "abc"};
  auto r = tag::update_tag_fields(c, up);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "abc");
  EXPECT_EQ(r->color, "#f43f5e");
  // An absent name leaves the tag as it is, but an id that matches no row is an error even when
  // there is nothing to change.
  EXPECT_EQ(tag::update_tag_fields(c, UpdateTagInput{t.id, std::nullopt})->name, "abc");
  EXPECT_EQ(tag::update_tag_fields(c, UpdateTagInput{"", std::nullopt}).error_text(), "Query returned no rows");

  // Deleting an already deleted tag succeeds too, so a repeated call is no error.
  ASSERT_TRUE(tag::soft_delete_tag(c, t.id).ok());
  ASSERT_TRUE(tag::soft_delete_tag(c, t.id).ok());
  EXPECT_EQ(listed(c), "同事,同学,家人,朋友");
  EXPECT_EQ(tag::update_tag_fields(c, UpdateTagInput{t.id, "renamed"}).error_text(), "Query returned no rows");
  // The row is still there under its old name: the delete only marked it, and the refused rename
  // wrote nothing.
  EXPECT_EQ(text_of(c, "SELECT name FROM Tag WHERE id = ?1", t.id), "abc");
}

TEST(Tag, CreatingADeletedNameRevivesItWithoutOldContacts) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  auto t = tag::insert_tag(c, named("club")).value();
  put_contact(c, {.id = "a"});
  // The link is written before the delete, so the last check can tell whether reviving the tag
  // brings it back.
  exec(c, "INSERT INTO ContactTag (user_id, contact_id, tag_id) VALUES ('local-default', 'a', '" + t.id + "')");
  ASSERT_TRUE(tag::soft_delete_tag(c, t.id).ok());
  EXPECT_TRUE(contact::find_contact(c, "a")->tags.empty());

  auto again = tag::insert_tag(c, named("club"));
  ASSERT_TRUE(again.ok()) << again.error_text();
  // The same id shows that the deleted row was taken up again and no new one was written.
  EXPECT_EQ(again->id, t.id);
  EXPECT_FALSE(again->deleted_at);
  EXPECT_EQ(listed(c), "club,同事,同学,家人,朋友");
  EXPECT_TRUE(contact::find_contact(c, "a")->tags.empty());
}

}  // namespace
