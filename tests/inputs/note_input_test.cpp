// Inputs of the note commands.
#include <gtest/gtest.h>

#include "inputs/note.h"
#include "read_cases.h"

using namespace lumaret;

// Checks the readers behind the note commands, with tables for the error texts and single reads
// for the resulting values. A table row goes through expect_reads, which parses the text, hands
// the JSON to the reader and compares the error, where an empty text means success. Records may
// come as objects, matched by key, or as arrays, matched by position, and the two forms treat
// left-out members differently. The tests share no state, so rows can be added or moved freely.
TEST(NoteInputs, CreateAndUpdate) {
  // An absent user_id takes a default, so [] passes element 0 and fails at title, which gives
  // length 1 rather than 0. With title and body both wrong, body is reported, because nlohmann's
  // default object holds its keys sorted.
  expect_reads(
      read_create_note_input,
      {
          {"{}", "missing field `title`"},
          {R"({"body":"b"})", "missing field `title`"},
          {R"({"title":"t"})", "missing field `body`"},
          {R"({"title":1,"body":2})", "invalid type: integer `2`, expected a string"},
          {R"({"title":"t","body":"b","entity_links":null})", "invalid type: null, expected a sequence"},
          {R"({"title":"t","body":"b","user_id":null})", "invalid type: null, expected a string"},
          {R"({"title":"t","body":"b","entity_links":["contact"]})",
           R"(invalid type: string "contact", expected struct NoteEntityLink)"},
          {R"({"title":"t","body":"b","entity_links":[{"entity_type":"contact"}]})", "missing field `entity_id`"},
          {R"({"title":"t","body":"b","entity_links":[{}]})", "missing field `entity_type`"},
          {R"({"title":"t","body":"b","entity_links":[["contact"]]})",
           "invalid length 1, expected struct NoteEntityLink with 2 elements"},
          {R"({"title":"t","body":"b","entity_links":[[]]})",
           "invalid length 0, expected struct NoteEntityLink with 2 elements"},
          {R"({"title":"t","body":"b","entity_links":[["a","b","c"]]})",
           "invalid length 3, expected fewer elements in array"},
          {"[]", "invalid length 1, expected struct CreateNoteInput with 4 elements"},
          {R"(["u"])", "invalid length 1, expected struct CreateNoteInput with 4 elements"},
          {R"(["u","t"])", "invalid length 2, expected struct CreateNoteInput with 4 elements"},
          {R"(["u","t","b"])", ""},
          {R"(["u","t","b",[]])", ""},
          {R"(["u","t","b",[],null])", "invalid length 5, expected fewer elements in array"},
      });
  // One list mixes both forms of a link: ["contact","c1"] goes by position, the object by key, so
  // entity_id may come first there. The unknown key x is ignored.
  auto c = read_create_note_input(J(
      R"({"title":"t","body":"b","entity_links":[["contact","c1"],{"entity_id":"e1","entity_type":"event","x":1}]})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->user_id, "");
  // The size is asserted, not just expected, because the indexing below would run past a shorter
  // list.
  ASSERT_EQ(c->entity_links.size(), 2u);
  EXPECT_EQ(c->entity_links[0].entity_type, "contact");
  EXPECT_EQ(c->entity_links[0].entity_id, "c1");
  EXPECT_EQ(c->entity_links[1].entity_type, "event");
  EXPECT_EQ(c->entity_links[1].entity_id, "e1");
  // For a new note, leaving out entity_links gives an empty list; an explicit null is a type error
  // in the table above.
  EXPECT_TRUE(read_create_note_input(J(R"({"title":"t","body":"b"})"))->entity_links.empty());

  // Here entity_links may be null, unlike in the create input. The first two members have
  // defaults, so [] fails at index 2 with length 2. The third and fourth elements must be present
  // even as null, while the fifth may be left off.
  expect_reads(read_update_note_input,
               {
                   {"{}", ""},
                   {R"({"entity_links":null})", ""},
                   {R"({"entity_links":7})", "invalid type: integer `7`, expected a sequence"},
                   {"[]", "invalid length 2, expected struct UpdateNoteInput with 5 elements"},
                   {R"(["u","n"])", "invalid length 2, expected struct UpdateNoteInput with 5 elements"},
                   {R"(["u","n",null])", "invalid length 3, expected struct UpdateNoteInput with 5 elements"},
                   {R"(["u","n",null,null])", ""},
                   {R"(["u","n",null,null,[]])", ""},
                   {R"(["u","n",null,null,null,null])", "invalid length 6, expected fewer elements in array"},
               });
  auto none = read_update_note_input(J("{}"));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->id, "");
  EXPECT_FALSE(none->entity_links);
  auto cleared = read_update_note_input(J(R"({"id":"n","entity_links":[]})"));
  // An empty list counts as given, so the result can tell "no links" from "links not mentioned",
  // which is an empty optional. Merging the two would lose that difference.
  ASSERT_TRUE(cleared->entity_links);
  EXPECT_TRUE(cleared->entity_links->empty());
  EXPECT_FALSE(read_update_note_input(J(R"(["u","n",null,null])"))->entity_links);
}

TEST(NoteInputs, LookupInputs) {
  // The user id may be absent in both forms, but an array must still carry its second element, as
  // in ["u",null].
  expect_reads(read_list_notes_input, {
                                          {"{}", ""},
                                          {"[]", "invalid length 1, expected struct ListNotesInput with 2 elements"},
                                          {R"(["u",null])", ""},
                                          {R"(["u",null,null])", "invalid length 3, expected fewer elements in array"},
                                      });
  // In an array the id sits at index 1, so ["u"] supplies the user id and stops with length 1. A
  // bare null is refused as a record before any field is looked at.
  expect_reads(read_get_note_input, {
                                        {"{}", "missing field `id`"},
                                        {R"({"id":"n"})", ""},
                                        {R"(["u"])", "invalid length 1, expected struct GetNoteInput with 2 elements"},
                                        {R"(["u","n"])", ""},
                                        {"null", "invalid type: null, expected struct GetNoteInput"},
                                    });
  expect_reads(read_delete_note_input,
               {
                   {"{}", "missing field `id`"},
                   {R"([])", "invalid length 1, expected struct DeleteNoteInput with 2 elements"},
                   {R"(["u","n"])", ""},
               });
  expect_reads(read_list_note_entities_input,
               {
                   {"{}", "missing field `note_id`"},
                   {R"(["u"])", "invalid length 1, expected struct ListNoteEntitiesInput with 2 elements"},
                   {R"(["u","n"])", ""},
               });
  // Missing members are named in declaration order: {} reports entity_type although entity_id
  // sorts before it. The type "x" reads without error, so the reader does not hold entity_type to
  // a list of known kinds.
  expect_reads(read_list_note_backlinks_input,
               {
                   {"{}", "missing field `entity_type`"},
                   {R"({"entity_type":"tag"})", "missing field `entity_id`"},
                   {R"({"entity_type":"x","entity_id":"1"})", ""},
                   {R"(["u","contact","c"])", ""},
                   {R"(["u"])", "invalid length 1, expected struct ListNoteBacklinksInput with 3 elements"},
               });
}
