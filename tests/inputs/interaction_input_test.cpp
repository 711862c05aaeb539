// Inputs of the interaction commands.
#include <gtest/gtest.h>

#include "inputs/interaction.h"
#include "read_cases.h"

using namespace lumaret;

// Checks the readers for new and changed interactions, first by tables of JSON texts and expected
// errors, then by reading a short array to see the defaults. Both structs have 9 array positions,
// and both readers accept arrays that stop after the seventh.
TEST(InteractionInputs, CreateAndUpdate) {
  // source may be absent but not null, as it has a default and is not optional; source_ref takes
  // null. In the array form these are positions 7 and 8, so 7 elements are enough, 6 are not, and
  // a null at position 7 is an error.
  expect_reads(
      read_create_interaction_input,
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
          {R"(["u",null,null,null,"t",null])",
           "invalid length 6, expected struct CreateInteractionInput with 9 elements"},
          {R"(["u",null,null,null,"t",null,"s","x",null,null])", "invalid length 10, expected fewer elements in array"},
      });
  // The array ends after summary, so source falls back to manual and source_ref stays unset.
  auto c = read_create_interaction_input(J(R"(["u",null,null,null,"t",null,"s"])"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->source, "manual");
  EXPECT_FALSE(c->source_ref);

  // Unlike the create reader, this one lets source be null.
  expect_reads(read_update_interaction_input,
               {
                   {"{}", ""},
                   {R"({"id":null})", "invalid type: null, expected a string"},
                   {R"({"id":"i","source":null,"channel":null})", ""},
                   {"[]", "invalid length 1, expected struct UpdateInteractionInput with 9 elements"},
                   {R"(["i",null,null,null,null,null,null])", ""},
                   {R"(["i",null,null,null,null,null,null,null,null])", ""},
                   {R"(["i",null,null,null,null,null])",
                    "invalid length 6, expected struct UpdateInteractionInput with 9 elements"},
                   {R"(["i",null,null,null,null,null,null,null,null,null,null])",
                    "invalid length 11, expected fewer elements in array"},
               });
}
