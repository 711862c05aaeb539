// Inputs of the reminder commands, the reminder kind and the due time of an event's reminder.
#include <gtest/gtest.h>

#include <limits>

#include "inputs/reminder.h"
#include "read_cases.h"

using namespace lumaret;

// Turns JSON text into values with J, passes them to the reminder readers and compares each
// outcome with an exact text. The kind is read on its own first, then as a field of the create and
// update inputs, where its errors come through unchanged. In the expect_reads tables an empty text
// marks input that must be accepted, so separate checks after each table look at the values read.
// The last test uses no JSON and works out due times from a start and a lead in minutes.
TEST(ReminderInputs, ReminderKind) {
  // Texts are compared whole, so the three names must stay in this order.
  const std::string unknown = ", expected one of `time`, `cadence`, `keep_in_touch`";
  struct {
    std::string json;
    std::string want;  // the kind's name, or the error text
  } cases[] = {
      {R"("time")", "time"},
      {R"("cadence")", "cadence"},
      {R"("keep_in_touch")", "keep_in_touch"},
      {R"({"cadence":null})", "cadence"},
      {R"("Time")", "unknown variant `Time`" + unknown},
      {R"(" time")", "unknown variant ` time`" + unknown},
      {R"("")", "unknown variant ``" + unknown},
      {R"({"cadence":1})", "invalid type: integer `1`, expected unit"},
      {R"({"cadence":{}})", "invalid type: map, expected unit"},
      {R"({"Cadence":1})", "unknown variant `Cadence`" + unknown},  // the name is checked first
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"time":null,"cadence":null})", "invalid value: map, expected map with a single key"},
      {"1", "invalid type: integer `1`, expected string or map"},
      {"true", "invalid type: boolean `true`, expected string or map"},
      {R"(["time"])", "invalid type: sequence, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"\"" + std::string(5000, 'x') + "\"", "unknown variant `" + std::string(200, 'x') + "\xE2\x80\xA6`" + unknown},
  };
  // One column serves both outcomes: a kind that was read is turned back into its name, so
  // {"cadence":null} must come out as "cadence". In the last row a name of 5000 letters is cut to
  // 200 plus an ellipsis, which keeps the error short.
  for (const auto& c : cases) {
    auto r = read_reminder_kind(J(c.json));
    EXPECT_EQ(r.ok() ? std::string(reminder_kind_text(*r)) : r.error_text(), c.want) << c.json;
  }
  // Null is an error for read_reminder_kind, but here it succeeds with no kind.
  EXPECT_FALSE(reminder_kind_deserialize(J("null")).value());
  EXPECT_EQ(reminder_kind_deserialize(J(R"("keep_in_touch")")).value(), ReminderKind::keep_in_touch);
  // The payload goes in by pointer, so it needs a named object. Without the pointer the name
  // stands alone, like a plain JSON string.
  const Json one = 1;
  EXPECT_EQ(outcome(reminder_kind_from_str("cadence", &one)), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(reminder_kind_from_str("time").value(), ReminderKind::time);
}

TEST(ReminderInputs, CreateAndUpdate) {
  // An object may leave out kind, but an array must have exactly six elements, with null holding
  // the place of an absent one. The kind is the fifth.
  expect_reads(
      read_create_reminder_input,
      {
          {"{}", "missing field `user_id`"},
          {R"({"user_id":"u"})", "missing field `trigger_at`"},
          {R"({"user_id":"u","trigger_at":"t","kind":null})", ""},
          {R"({"user_id":"u","trigger_at":"t","kind":"keep_in_touch"})", ""},
          {R"({"user_id":"u","trigger_at":"t","kind":1})", "invalid type: integer `1`, expected string or map"},
          {R"({"user_id":"u","trigger_at":"t","kind":"Time"})",
           "unknown variant `Time`, expected one of `time`, `cadence`, `keep_in_touch`"},
          {R"(["u",null,null,"t",null,null])", ""},
          {R"(["u",null,null,"t",{"cadence":null},null])", ""},
          {R"(["u",null,null,"t",null])", "invalid length 5, expected struct CreateReminderInput with 6 elements"},
          {R"(["u",null,null,"t",null,null,null])", "invalid length 7, expected fewer elements in array"},
      });
  auto c = read_create_reminder_input(J(R"({"user_id":"u","trigger_at":"t","kind":{"cadence":null}})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->kind, ReminderKind::cadence);
  // A null kind stays empty; the reader puts no default in its place.
  EXPECT_FALSE(read_create_reminder_input(J(R"(["u",null,null,"t",null,null])"))->kind);

  // A missing id is accepted, so the empty array is turned down at length 1, not 0.
  expect_reads(read_update_reminder_input,
               {
                   {"{}", ""},
                   {R"({"id":"r"})", ""},
                   {R"({"id":"r","dispatched":"true"})", R"(invalid type: string "true", expected a boolean)"},
                   {R"({"id":"r","dismissed":1})", "invalid type: integer `1`, expected a boolean"},
                   {R"({"id":"r","kind":{}})", "invalid value: map, expected map with a single key"},
                   {"[]", "invalid length 1, expected struct UpdateReminderInput with 5 elements"},
                   {R"(["r",null,"cadence",true,false])", ""},
                   {R"(["r",null,null,null])", "invalid length 4, expected struct UpdateReminderInput with 5 elements"},
               });
  auto u = read_update_reminder_input(J(R"({"id":"r","dispatched":true})"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->dispatched, true);
  EXPECT_FALSE(u->dismissed);
}

TEST(ReminderInputs, LeadTimeNeverOverflows) {
  const auto start = clock::parse("2025-03-01T10:00:00.000Z").value();
  EXPECT_EQ(clock::format_utc(reminder_due_at(start, 15).value()), "2025-03-01T09:45:00.000Z");
  // A minute is 60'000 milliseconds, so max / 60'000 = 153722867280912 is the largest lead whose
  // product fits in int64_t, and one more must be refused.
  for (int64_t lead : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max() / 60'000 + 1})
    EXPECT_EQ(outcome(reminder_due_at(start, lead)),
              "reminder_lead_minutes " + std::to_string(lead) + " is out of range");
  // The largest lead that fits is still accepted, although its due time lies far in the past.
  EXPECT_TRUE(reminder_due_at(start, std::numeric_limits<int64_t>::max() / 60'000).ok());
}
