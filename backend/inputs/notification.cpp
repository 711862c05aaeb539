/*
 * Defines the readers of the notification input and turns its trigger time into a wait in seconds.
 * The time stays plain text while the record is read and is parsed when the delay is computed.
 */
#include "inputs/notification.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<ScheduleArgs>& schedule_args_spec() {
  using T = ScheduleArgs;
  static const RecordSpec<T> spec{
      "ScheduleArgs",
      {
          required<&T::trigger_at>("trigger_at"),
          required<&T::title>("title"),
          required<&T::body>("body"),
          required<&T::tag>("tag"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(ScheduleArgs, schedule_args, schedule_args_spec)

Result<int64_t> schedule_delay_seconds(const ScheduleArgs& args, clock::TimePoint now) {
  auto at = clock::parse(args.trigger_at);
  if (!at)
    return make_error(ErrorKind::invalid_input, "trigger_at parse: not an RFC 3339 date and time with an offset: " +
                                                    quote_debug(args.trigger_at));
  // Both counts are in milliseconds, so 1999 gives 1 second and 999 gives 0.
  const auto diff = at->time_since_epoch().count() - now.time_since_epoch().count();
  if (diff <= 0) return int64_t{0};
  return diff / 1000;
}

}  // namespace lumaret
