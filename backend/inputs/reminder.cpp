/*
 * Reads the JSON inputs for creating and updating reminders, and computes when an event's reminder
 * is due. Each input type has a field table that the reader macros are given. The kind readers
 * turn a name into an index and the index into a ReminderKind, passing on the lookup's error if
 * there is none.
 */
#include "inputs/reminder.h"

#include <array>
#include <limits>

namespace lumaret {
namespace {
using namespace fields;

// Declaration order of the kinds; also the order the unknown-variant text lists them in.
constexpr std::array<std::string_view, 3> kKindNames{"time", "cadence", "keep_in_touch"};
// Paired with kKindNames by position: index 1 is "cadence" in both. Reordering or extending one
// array alone would make names read as the wrong kind.
constexpr std::array<ReminderKind, 3> kKinds{ReminderKind::time, ReminderKind::cadence, ReminderKind::keep_in_touch};

const RecordSpec<CreateReminderInput>& create_reminder_spec() {
  using T = CreateReminderInput;
  static const RecordSpec<T> spec{
      "CreateReminderInput",
      {
          required<&T::user_id>("user_id"),
          optional<&T::contact_id>("contact_id"),
          optional<&T::event_id>("event_id"),
          required<&T::trigger_at>("trigger_at"),
          optional<&T::kind>("kind"),
          optional<&T::invitation_token>("invitation_token"),
      },
  };
  return spec;
}

const RecordSpec<UpdateReminderInput>& update_reminder_spec() {
  using T = UpdateReminderInput;
  // Only id is defaulted here; the other fields stay unset when not given.
  static const RecordSpec<T> spec{
      "UpdateReminderInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::trigger_at>("trigger_at"),
          optional<&T::kind>("kind"),
          optional<&T::dispatched>("dispatched"),
          optional<&T::dismissed>("dismissed"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateReminderInput, create_reminder_input, create_reminder_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateReminderInput, update_reminder_input, update_reminder_spec)

Result<ReminderKind> reminder_kind_from_str(std::string_view name, const Json* accompanying) {
  auto idx = variant_index(name, kKindNames);
  if (!idx.ok()) return idx.error();
  // A kind carries no data, so a missing or null value passes and anything else is refused. An
  // unknown name is reported before this check.
  if (accompanying && !accompanying->is_null())
    return make_error(ErrorKind::invalid_input, invalid_type_text(*accompanying, "unit"));
  return kKinds[*idx];
}

Result<ReminderKind> read_reminder_kind(const Json& v) {
  auto idx = read_unit_variant(v, kKindNames);
  if (!idx.ok()) return idx.error();
  return kKinds[*idx];
}

Result<std::optional<ReminderKind>> reminder_kind_deserialize(const Json& v) {
  return ValueRule<std::optional<ReminderKind>>::read(v);
}

Result<clock::TimePoint> reminder_due_at(clock::TimePoint start, int64_t lead_minutes) {
  int64_t lead_ms = 0;
  int64_t due_ms = 0;
  // A lead of 30 gives 1,800,000 ms to subtract; a negative lead puts the due time after the
  // start. Signed overflow is undefined in C++, hence the checked builtins.
  if (__builtin_mul_overflow(lead_minutes, int64_t{60'000}, &lead_ms) ||
      __builtin_sub_overflow(start.time_since_epoch().count(), lead_ms, &due_ms))
    return make_error(ErrorKind::invalid_input,
                      "reminder_lead_minutes " + std::to_string(lead_minutes) + " is out of range");
  return clock::TimePoint(std::chrono::milliseconds(due_ms));
}

}  // namespace lumaret
