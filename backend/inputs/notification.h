#pragma once
// The input of schedule_notification: a desktop notification shown once at a given instant.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_reader.h"

namespace lumaret {

struct ScheduleArgs {
  std::string trigger_at;
  std::string title;
  std::string body;
  std::string tag;
};

LUMARET_INPUT_READERS(ScheduleArgs, schedule_args);

// The record argument of schedule_notification, read from a CommandCall (any type with
// CommandCall's `input`); a failure is the full "invalid args" text.
template <class Call>
Result<ScheduleArgs> read_schedule_args_arg(const Call& c, std::string_view key = "args") {
  return c.template input<ScheduleArgs>(key, read_schedule_args);
}

// Whole seconds from `now` until `trigger_at`, rounded toward zero; a moment already past waits 0
// seconds, never a negative time. Text that is not an RFC 3339 date and time fails with
// "trigger_at parse: {reason}".
Result<int64_t> schedule_delay_seconds(const ScheduleArgs& args, clock::TimePoint now);

}  // namespace lumaret
