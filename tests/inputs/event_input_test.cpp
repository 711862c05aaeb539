// Inputs of the event commands.
#include <gtest/gtest.h>

#include "inputs/event.h"
#include "read_cases.h"

using namespace lumaret;

// Checks the readers for new and changed events against tables of JSON texts and expected errors,
// then reads one update in array form to see which position fills which member. The create form
// has a fixed array length, whereas the update form lets its last two positions be left off.
TEST(EventInputs, CreateAndUpdate) {
  // Missing keys are reported in the order user_id, title, type, whatever else is present. The
  // lead minutes must be a JSON integer within int64: 15.0 fails on type, and 9223372036854775808,
  // one past the maximum, fails on value.
  expect_reads(
      read_create_event_input,
      {
          {"{}", "missing field `user_id`"},
          {R"({"user_id":"u","start_at":"s"})", "missing field `title`"},
          {R"({"user_id":"u","title":"t","start_at":"s"})", "missing field `type`"},
          {R"({"user_id":"u","title":"t","type":null,"start_at":"s"})", "invalid type: null, expected a string"},
          {R"({"user_id":"u","title":"","type":"","start_at":"s","participant_contact_ids":[1]})", ""},
          {R"({"user_id":"u","title":"t","type":"m","start_at":"s","reminder_lead_minutes":-15})", ""},
          {R"({"user_id":"u","title":"t","type":"m","start_at":"s","reminder_lead_minutes":15.0})",
           "invalid type: floating point `15.0`, expected i64"},
          {R"({"user_id":"u","title":"t","type":"m","start_at":"s","reminder_lead_minutes":"15"})",
           R"(invalid type: string "15", expected i64)"},
          {R"({"user_id":"u","title":"t","type":"m","start_at":"s","reminder_lead_minutes":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"(["u","t","m","s",null,null,null,null,null])", ""},
          {R"(["u","t","m","s",null,null,null,null])",
           "invalid length 8, expected struct CreateEventInput with 9 elements"},
          {R"(["u","t","m","s",null,null,null,null,null,null])", "invalid length 10, expected fewer elements in array"},
      });
  // created_at and updated_at take the last two of 12 positions and may be absent, but a null
  // there is an error, unlike in the optional members before them. So 9 elements are too few, 10
  // to 12 can be read, and 13 are too many.
  expect_reads(
      read_update_event_input,
      {
          {"{}", ""},
          {R"({"id":null})", "invalid type: null, expected a string"},
          {R"({"id":"e","archived_at":null,"end_at":null,"created_at":"any"})", ""},
          {R"({"id":"e","created_at":null})", "invalid type: null, expected a string"},
          {"[]", "invalid length 1, expected struct UpdateEventInput with 12 elements"},
          {R"(["e",null,null,null,null,null,null,null,null,null])", ""},
          {R"(["e",null,null,null,null,null,null,null,null,null,"c"])", ""},
          {R"(["e",null,null,null,null,null,null,null,null,null,"c","u"])", ""},
          {R"(["e",null,null,null,null,null,null,null,null,null,null])", "invalid type: null, expected a string"},
          {R"(["e",null,null,null,null,null,null,null,null])",
           "invalid length 9, expected struct UpdateEventInput with 12 elements"},
          {R"(["e",null,null,null,null,null,null,null,null,null,"c","u",null])",
           "invalid length 13, expected fewer elements in array"},
      });
  // Ten elements are given: index 2 is type, 8 the lead minutes and 9 archived_at.
  auto u = read_update_event_input(J(R"(["e",null,"m",null,null,null,null,null,5,""])"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->type, "m");
  EXPECT_EQ(u->reminder_lead_minutes, 5);
  EXPECT_EQ(u->archived_at, "");
  // Neither timestamp was sent, so both come back as empty strings, not as unset members.
  EXPECT_EQ(u->created_at, "");
  EXPECT_EQ(u->updated_at, "");
}
