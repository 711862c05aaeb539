#pragma once
// The one owner of time: the current instant (replaceable in tests), the program's UTC text form
// "%Y-%m-%dT%H:%M:%S.mmmZ", RFC 3339 parsing with offsets, and the local zone.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace lumaret::clock {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

TimePoint now();
// Text of now() in the program's UTC form.
std::string now_text();
std::string format_utc(TimePoint t);

// Accepts RFC 3339 ("2024-05-01T08:00:00Z", "...+08:00", fractions of any length) and SQLite's
// "YYYY-MM-DD HH:MM:SS" (taken as UTC). Anything else gives nullopt.
std::optional<TimePoint> parse(std::string_view text);

// Replaces the clock for tests; an empty function restores the system clock.
void set_now_for_tests(std::function<TimePoint()> fn);

// Test runs pin "now": when LUMARET_TEST_NOW holds an RFC 3339 instant, the clock starts there and
// runs on from it. False (nothing changed) when the variable holds something else.
bool start_at_test_now();

// The local zone: the one TZ names when it is set and known, else the system's, else UTC; null
// only when not even UTC is known.
const date::time_zone* local_zone();

// Seconds since 1970, for diaries and logs.
int64_t unix_seconds();

}  // namespace lumaret::clock
