// Inputs of the action and interaction commands.
#include <gtest/gtest.h>

#include "inputs/interactions_actions.h"
#include "read_cases.h"

using namespace lumaret;

// Checks the action and interaction readers through a single header that serves both. Each test
// takes a create reader and then an update reader, runs a table of JSON texts with expected
// errors, and reads accepted inputs directly to look at single fields. The tables hold the same
// cases as the separate action and interaction tests, so a change to a rule or an error text has
// to be made in both places.
TEST(InteractionsActionsInputs, ActionInputs) {
  // A missing user_id is reported before a missing title, and a null title is a type error, not a
  // missing field. Array length is strict at 8: a short array is measured against the struct, a
  // long one gets the fewer-elements text. The integer limits show in priority:
  // -9223372036854775808 is the lowest int64 and fits, while the positive number of the same size
  // is one too large.
  expect_reads(read_create_action_input,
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
                   {R"(["u","t",null,null,null,null,null])", "invalid length 7, expected struct CreateActionInput with 8 elements"},
                   {R"(["u","t",null,null,null,null,null,null,null,null,null])", "invalid length 11, expected fewer elements in array"},
                   {"5", "invalid type: integer `5`, expected struct CreateActionInput"},
               });
  // Two different ways to end up unset: due_at because dueAt is an unknown key, priority because
  // null means no value.
  auto c = read_create_action_input(J(R"({"user_id":"u","title":"t","dueAt":"x","priority":null})"));
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->due_at);
  EXPECT_FALSE(c->priority);

  // The null for id fails while a missing id does not, since id is a plain string with a fallback.
  // That fallback also explains why [] reports length 1: position 0 is filled and position 1 is
  // not.
  expect_reads(read_update_action_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"a","archived_at":null,"completed_at":null,"status":"open"})", ""},
                   {"[]", "invalid length 1, expected struct UpdateActionInput with 10 elements"},
                   {R"(["a",null,null,null,null,null,null,null,null,""])", ""},
                   {R"(["a",null,null,null,null,null,null,null,null])", "invalid length 9, expected struct UpdateActionInput with 10 elements"},
                   {R"(["a",null,null,null,null,null,null,null,null,null,null])", "invalid length 11, expected fewer elements in array"},
               });
  auto u = read_update_action_input(J(R"({"id":"a","archived_at":""})"));
  // Stops the test on a failed read, because the checks below dereference the result.
  ASSERT_TRUE(u.ok());
  // An unset optional compares unequal to any string, so this also proves that the key was stored
  // as given.
  EXPECT_EQ(u->archived_at, "");
  EXPECT_FALSE(u->completed_at);
}

// Covers the interaction readers, whose array form may leave off its last two positions, unlike
// that of the action readers above.
TEST(InteractionsActionsInputs, InteractionInputs) {
  // Required keys are reported in the order user_id, occurred_at, summary. A null source fails
  // even as the eighth array element, although leaving that element out is fine: the default
  // applies to absence only.
  expect_reads(read_create_interaction_input,
               {
                   {"{}", "missing field `user_id`"},
                   {R"({"user_id":"u"})", "missing field `occurred_at`"},
                   {R"({"user_id":"u","occurred_at":"t"})", "missing field `summary`"},
                   {R"({"user_id":"u","occurred_at":"t","summary":"s"})", ""},
                   {R"({"user_id":"u","occurred_at":"t","summary":"s","source":null})", "invalid type: null, expected a string"},
                   {R"({"user_id":"u","occurred_at":"t","summary":"s","source":"event","source_ref":null})", ""},
                   {R"({"user_id":"u","occurred_at":null,"summary":"s"})", "invalid type: null, expected a string"},
                   {R"(["u",null,null,null,"t",null,"s"])", ""},
                   {R"(["u",null,null,null,"t",null,"s","x"])", ""},
                   {R"(["u",null,null,null,"t",null,"s","x",null])", ""},
                   {R"(["u",null,null,null,"t",null,"s",null])", "invalid type: null, expected a string"},
                   {R"(["u",null,null,null,"t",null])", "invalid length 6, expected struct CreateInteractionInput with 9 elements"},
                   {R"(["u",null,null,null,"t",null,"s","x",null,null])", "invalid length 10, expected fewer elements in array"},
               });
  // Seven elements reach exactly as far as summary, which makes this the shortest array the reader
  // takes and brings the default source into play.
  auto c = read_create_interaction_input(J(R"(["u",null,null,null,"t",null,"s"])"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->source, "manual");
  EXPECT_FALSE(c->source_ref);

  // Six elements stop before summary at position 6, so the error says 6; with 11 the array runs
  // past the 9 positions of the struct.
  expect_reads(read_update_interaction_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"i","source":null,"channel":null})", ""},
                   {"[]", "invalid length 1, expected struct UpdateInteractionInput with 9 elements"},
                   {R"(["i",null,null,null,null,null,null])", ""},
                   {R"(["i",null,null,null,null,null,null,null,null])", ""},
                   {R"(["i",null,null,null,null,null])", "invalid length 6, expected struct UpdateInteractionInput with 9 elements"},
                   {R"(["i",null,null,null,null,null,null,null,null,null,null])", "invalid length 11, expected fewer elements in array"},
               });
}
