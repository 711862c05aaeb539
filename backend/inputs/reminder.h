#pragma once
// Inputs of the reminder commands, how a ReminderKind is read from JSON, and the due time of an
// event's time reminder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_reader.h"
#include "records.h"

namespace lumaret {

// "time", "cadence", "keep_in_touch": every reader of a kind knows all three.
Result<ReminderKind> reminder_kind_from_str(std::string_view name, const Json* accompanying = nullptr);
// A string, or an object with exactly one key whose value is null.
Result<ReminderKind> read_reminder_kind(const Json& v);
// As read_reminder_kind, with null giving no kind.
Result<std::optional<ReminderKind>> reminder_kind_deserialize(const Json& v);

template <>
struct ValueRule<ReminderKind> {
  static Result<ReminderKind> read(const Json& v) { return read_reminder_kind(v); }
};

struct CreateReminderInput {
  std::string user_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> event_id;
  std::string trigger_at;
  std::optional<ReminderKind> kind;  // not given: the command stores "time"
  std::optional<std::string> invitation_token;
};

struct UpdateReminderInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> trigger_at;
  std::optional<ReminderKind> kind;
  std::optional<bool> dispatched;
  std::optional<bool> dismissed;
};

LUMARET_INPUT_READERS(CreateReminderInput, create_reminder_input);
LUMARET_INPUT_READERS(UpdateReminderInput, update_reminder_input);

// Due time of an event-time reminder: `start` minus `lead_minutes`. Any signed 64-bit lead is a
// valid input, so a lead whose conversion to milliseconds, or whose subtraction, leaves the range
// of representable times is refused with a clear text instead of wrapping around.
Result<clock::TimePoint> reminder_due_at(clock::TimePoint start, int64_t lead_minutes);

}  // namespace lumaret
