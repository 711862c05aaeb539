// The input of schedule_notification.
#include <gtest/gtest.h>

#include "inputs/notification.h"
#include "read_cases.h"

using namespace lumaret;

// Checks two steps of scheduling: reading four required texts into ScheduleArgs, and turning
// trigger_at into whole seconds from a given moment. The reader takes "t" as a trigger_at, so a
// malformed date surfaces only in schedule_delay_seconds, with its own error text.
TEST(NotificationInputs, ScheduleArgs) {
  expect_reads(read_schedule_args,
               {
                   {"{}", "missing field `trigger_at`"},
                   {R"({"trigger_at":"t"})", "missing field `title`"},
                   {R"({"trigger_at":"t","title":"a","body":"b"})", "missing field `tag`"},
                   {R"({"trigger_at":"t","title":"a","body":"b","tag":null})", "invalid type: null, expected a string"},
                   {R"({"trigger_at":"t","title":"a","body":"b","tag":"c"})", ""},
                   {R"(["t","a","b","c"])", ""},
                   {R"(["t","a","b"])", "invalid length 3, expected struct ScheduleArgs with 4 elements"},
                   {R"(["t","a","b","c","d"])", "invalid length 5, expected fewer elements in array"},
               });
}

TEST(NotificationInputs, ScheduleDelayIsNeverNegative) {
  // The current moment is passed in, which keeps the expected delays independent of the machine's
  // clock.
  const auto now = clock::parse("2024-05-01T00:00:00.000Z").value();
  struct {
    const char* trigger_at;
    std::string want;  // seconds, or the error text
  } cases[] = {
      {"2024-05-01T09:00:00+08:00", "3600"},
      {"2024-05-01T00:00:01.999Z", "1"},
      {"2024-05-01t00:00:10z", "10"},
      {"2024-05-01T00:00:00Z", "0"},
      {"2024-04-30T23:59:59.500Z", "0"},
      {"2000-01-01T00:00:00Z", "0"},
      {"2024-05-01", "trigger_at parse: not an RFC 3339 date and time with an offset: \"2024-05-01\""},
      {"", "trigger_at parse: not an RFC 3339 date and time with an offset: \"\""},
  };
  // 09:00 at +08:00 is 01:00 UTC, an hour after now, hence 3600. A delay of 1.999 seconds is cut
  // to 1, and moments already past give 0.
  for (const auto& c : cases) {
    ScheduleArgs a{c.trigger_at, "", "", ""};
    auto r = schedule_delay_seconds(a, now);
    EXPECT_EQ(r.ok() ? std::to_string(*r) : r.error_text(), c.want) << c.trigger_at;
  }
}
