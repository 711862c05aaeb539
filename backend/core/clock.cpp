/*
 * Supplies the current time, its text form, a strict parser for timestamps and the local time
 * zone. The other readers of the time go through now(), so a function placed in g_now changes them
 * all at once. start_at_test_now() uses parse() to turn an environment variable into such a
 * function.
 */
#include "core/clock.h"

#include <date/date.h>
#include <date/tz.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lumaret::clock {

namespace {
std::mutex g_mu;
// Guarded by g_mu; while empty, the system clock is used.
std::function<TimePoint()> g_now;
}  // namespace

TimePoint now() {
  {
    std::lock_guard lk(g_mu);
    // Called with the lock held, so the function must not itself call now() or
    // set_now_for_tests(), which would lock g_mu again.
    if (g_now) return g_now();
  }
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

void set_now_for_tests(std::function<TimePoint()> fn) {
  std::lock_guard lk(g_mu);
  g_now = std::move(fn);
}

bool start_at_test_now() {
  const char* at = std::getenv("LUMARET_TEST_NOW");
  // Unset or empty counts as success and leaves the clock alone.
  if (!at || !*at) return true;
  auto start = parse(at);
  if (!start) return false;
  // Elapsed time comes from the steady clock, so adjusting the system clock during a run does not
  // move the pinned time.
  set_now_for_tests([t0 = *start, s0 = std::chrono::steady_clock::now()] {
    return t0 + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s0);
  });
  return true;
}

// %S prints the fraction too, because TimePoint counts milliseconds: "2024-05-01T08:00:00.000Z".
std::string format_utc(TimePoint t) { return date::format("%Y-%m-%dT%H:%M:%SZ", t); }

std::string now_text() { return format_utc(now()); }

const date::time_zone* local_zone() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz) {
    // POSIX allows a colon before the name, which the zone lookup does not expect.
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    try {
      return date::locate_zone(name);
    } catch (const std::exception&) {
      // Not a zone name (a POSIX rule text, say): the system's zone serves.
    }
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
  }
  try {
    return date::locate_zone("UTC");
  } catch (const std::exception&) {
    return nullptr;
  }
}

int64_t unix_seconds() { return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count(); }

namespace {
// Reads exactly n digits at pos; out is untouched on failure, and running past the end is a
// failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}
}  // namespace

std::optional<TimePoint> parse(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' || !digits(s, 8, 2, d))
    return std::nullopt;
  char sep = s[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  size_t i = 19;
  int64_t millis = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    int scale = 100;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      // Digits weigh 100, 10 and 1, then nothing: ".5" gives 500 and ".1234" gives 123, cut rather
      // than rounded.
      if (scale > 0) millis += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset_min = 0;
  if (i == s.size()) {
    if (sep != ' ') return std::nullopt;  // RFC 3339 needs an offset; SQLite's form has none
  } else if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_min = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // Second 60 is let through for leap seconds and rolls over in the sum below, so 23:59:60 becomes
  // midnight of the next day.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  auto ymd = date::year(y) / date::month(static_cast<unsigned>(mo)) / date::day(static_cast<unsigned>(d));
  // Catches days the month does not have, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  // The offset is subtracted to reach UTC: 08:00 at +08:00 is 00:00Z.
  auto tp = date::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se) +
            std::chrono::milliseconds(millis) - std::chrono::minutes(offset_min);
  return std::chrono::time_point_cast<std::chrono::milliseconds>(tp);
}

}  // namespace lumaret::clock
