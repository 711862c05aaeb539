// Inputs of the action commands.
#include <gtest/gtest.h>

#include "inputs/action.h"
#include "read_cases.h"

using namespace lumaret;

// Runs JSON texts through the create and update readers for actions and compares the error each
// gives. Both halves take the same two steps: expect_reads goes through a table of inputs and
// expected error texts, then one good input is read directly and its fields are checked. The
// update half is looser about identity: id may be missing, yet it may not be null.
TEST(ActionInputs, CreateAndUpdate) {
  // 9223372036854775808 is 2^63, one past the int64 maximum; it still parses as an unsigned
  // integer, so the reader reports a bad value. 18446744073709551616 is 2^64, fits no 64-bit
  // integer and parses as a float, so the report is a bad type. 1e2 is a float as well, although
  // it is whole.
  expect_reads(
      read_create_action_input,
      {
          {"{}", "missing field `user_id`"},
          {R"({"title":"t"})", "missing field `user_id`"},
          {R"({"user_id":"u"})", "missing field `title`"},
          {R"({"user_id":"u","title":null})", "invalid type: null, expected a string"},
          {R"({"user_id":"u","title":"","priority":null,"dueAt":5})", ""},
          {R"({"user_id":"u","title":"","priority":2.5})", "invalid type: floating point `2.5`, expected i64"},
          {R"({"user_id":"u","title":"","priority":"2"})", R"(invalid type: string "2", expected i64)"},
          {R"({"user_id":"u","title":"","priority":1e2})", "invalid type: floating point `100.0`, expected i64"},
          {R"({"user_id":"u","title":"","priority":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"user_id":"u","title":"","priority":18446744073709551616})",
           "invalid type: floating point `1.8446744073709552e19`, expected i64"},
          {R"({"user_id":"u","title":"","priority":-9223372036854775808})", ""},
          {R"(["u","t",null,null,null,null,null,null])", ""},
          {R"(["u","t",null,null,null,null,null])",
           "invalid length 7, expected struct CreateActionInput with 8 elements"},
          {R"(["u","t",null,null,null,null,null,null,null,null,null])",
           "invalid length 11, expected fewer elements in array"},
          {"5", "invalid type: integer `5`, expected struct CreateActionInput"},
      });
  // Keys must match exactly: dueAt is not due_at, so its value is skipped and due_at stays unset.
  auto c = read_create_action_input(J(R"({"user_id":"u","title":"t","dueAt":"x","priority":null})"));
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->due_at);
  EXPECT_FALSE(c->priority);

  // An empty array reports length 1, not 0: a missing id is tolerated, so index 1 is the first
  // position that cannot be filled.
  expect_reads(read_update_action_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"a","archived_at":null,"completed_at":null,"status":"open"})", ""},
                   {"[]", "invalid length 1, expected struct UpdateActionInput with 10 elements"},
                   {R"(["a",null,null,null,null,null,null,null,null,""])", ""},
                   {R"(["a",null,null,null,null,null,null,null,null])",
                    "invalid length 9, expected struct UpdateActionInput with 10 elements"},
                   {R"(["a",null,null,null,null,null,null,null,null,null,null])",
                    "invalid length 11, expected fewer elements in array"},
               });
  auto u = read_update_action_input(J(R"({"id":"a","archived_at":""})"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->archived_at, "");
  EXPECT_FALSE(u->completed_at);
}
