// Inputs of the tag commands.
#include <gtest/gtest.h>

#include "inputs/tag.h"
#include "read_cases.h"

using namespace lumaret;

// Reads tag inputs from JSON objects and arrays and compares exact error texts, an empty text
// meaning the input is accepted. Create needs both fields, while update lets an object omit
// either, so its values are checked afterwards.
TEST(TagInputs, CreateAndUpdate) {
  expect_reads(read_create_tag_input,
               {
                   {"{}", "missing field `user_id`"},
                   {R"({"user_id":"u"})", "missing field `name`"},
                   {R"({"user_id":"u","name":""})", ""},
                   {R"({"user_id":"u","name":null})", "invalid type: null, expected a string"},
                   {R"(["u","n"])", ""},
                   {R"(["u"])", "invalid length 1, expected struct CreateTagInput with 2 elements"},
                   {R"(["u","n","x"])", "invalid length 3, expected fewer elements in array"},
                   {"true", "invalid type: boolean `true`, expected struct CreateTagInput"},
               });
  // For id, absent and null differ: the first is accepted, the second is a type error. A name may
  // be null, yet an array must still hold its place.
  expect_reads(read_update_tag_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"t","name":null})", ""},
                   {"[]", "invalid length 1, expected struct UpdateTagInput with 2 elements"},
                   {R"(["t"])", "invalid length 1, expected struct UpdateTagInput with 2 elements"},
                   {R"(["t",null])", ""},
                   {R"([null,null])", "invalid type: null, expected a string"},
               });
  auto t = read_update_tag_input(J(R"({"name":"n"})"));
  ASSERT_TRUE(t.ok());
  // An absent id reads as an empty string, not as an error.
  EXPECT_EQ(t->id, "");
  EXPECT_EQ(t->name, "n");
}
