// The input of the note-import command.
#include <gtest/gtest.h>

#include "inputs/md_import.h"
#include "read_cases.h"

using namespace lumaret;

// Feeds JSON texts to read_import_input and compares the error text, then reads one valid object
// to see that its values arrive. The array form takes six elements with nulls as placeholders,
// while the object form gets by with user_id and path.
TEST(MdImportInputs, ImportInput) {
  // The mode "whatever" reads without error: its type is checked here, not its value.
  expect_reads(read_import_input,
               {
                   {"{}", "missing field `user_id`"},
                   {R"({"user_id":"u"})", "missing field `path`"},
                   {R"({"user_id":"u","path":"/a.md","mode":"whatever","existing_note_id":"n"})", ""},
                   {R"({"user_id":"u","path":"/a.md","mode":1})", "invalid type: integer `1`, expected a string"},
                   {R"(["u","/a.md",null,null,null,null])", ""},
                   {"[]", "invalid length 0, expected struct ImportInput with 6 elements"},
                   {R"(["u","/a.md",null,null,null])", "invalid length 5, expected struct ImportInput with 6 elements"},
                   {R"(["u","/a.md",null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
               });
  auto i = read_import_input(J(R"({"user_id":"u","path":"/a.md","mode":"skip"})"));
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->mode, "skip");
  EXPECT_FALSE(i->title);
}
