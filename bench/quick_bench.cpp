// quick_parse in process for a user with 10,000 contacts (seeded, in memory): a 30-character phrase,
// a 2,000-character one and a 100,000-character one, through the dispatcher as the overlay calls it
// (lock, load of the 50 newest contacts, parse, JSON). Prints p50/p99 against the goals; never fails
// on a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "host/dispatcher.h"
#include "store/database.h"
#include "store/migration.h"

using namespace lumaret;

namespace {

constexpr int kContacts = 10'000;

void must(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error_text().c_str());
    std::exit(1);
  }
}

// The fixed seed gives every run the same contacts. Nicknames join one of 14 family names with two
// of 14 given-name characters, so there are at most 14 * 14 * 14 = 2,744 of them and many contacts
// share one.
void seed(sql::Connection& c) {
  std::mt19937_64 rng(20261217);
  const char* family[] = {"张", "王", "李", "赵", "陈", "刘", "杨", "黄", "吴", "周", "徐", "孙", "马", "朱"};
  const char* given[] = {"三", "四", "伟", "芳", "娜", "敏", "静", "磊", "洋", "勇", "艳", "杰", "娟", "涛"};
  must(c.exec("BEGIN"), "begin");
  for (int i = 0; i < kContacts; ++i) {
    std::string nick = std::string(family[rng() % std::size(family)]) + given[rng() % std::size(given)] +
                       given[rng() % std::size(given)];
    char id[16], created[40], phone[16];
    std::snprintf(id, sizeof id, "c%05d", i);
    // Days stop at 28 so that each month accepts them. Contact 30 gets 2024-07-03T06:30. The
    // pattern repeats every 840 contacts, so timestamps are shared and the newest contacts are not
    // simply the last inserted.
    std::snprintf(created, sizeof created, "2024-%02d-%02dT%02d:%02d:00.000Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    std::snprintf(phone, sizeof phone, "138%08d", static_cast<int>(rng() % 100'000'000));
    must(c.execute("INSERT INTO Contact (id, user_id, nickname, name, phone, importance, last_interaction_at, "
                   "created_at, updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, 'low', ?5, ?5, ?5)",
                   std::string(id), nick, "Name " + std::to_string(i), std::string(phone), std::string(created)),
         "contact");
  }
  must(c.exec("COMMIT"), "commit");
}

struct Figures {
  double p50, p99, max;
};

// Sorts the times and reads them by index: p99 of 2,000 runs is element 1,980, while for 20 runs
// it is element 19, the same as max. Needs at least one run, since size() - 1 would wrap on an
// empty vector.
Figures measure(int runs, const std::function<void()>& fn) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    v.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

std::string phrase_of(size_t chars) {
  // A realistic phrase repeated, padded to the exact length.
  const std::string unit = "明天下午3点和张伟开会，记得带报告。";  // 18 characters
  std::string s;
  // Counts characters, because s.size() would count UTF-8 bytes, 52 for one unit. A length of 30
  // becomes one unit and 12 x's; 2,000 becomes 111 units and 2.
  size_t n = 0;
  while (n + 18 <= chars) s += unit, n += 18;
  while (n < chars) s += "x", ++n;
  return s;
}

}  // namespace

int main() {
  auto db = Database::open_in_memory();
  if (!db.ok()) return std::fprintf(stderr, "open: %s\n", db.error_text().c_str()), 1;
  // An in-memory database starts empty, so the tables must exist before seed inserts into them.
  must(run_migrations((*db)->unlocked_connection()), "migrations");
  seed((*db)->unlocked_connection());
  AppState state;
  state.db = db->get();

  std::size_t answered = 0;
  // The JSON arguments are built inside the call, so copying the text is part of the measured
  // time. A failed reply ends the process rather than being timed as an answer.
  auto call = [&](const std::string& text) {
    nlohmann::json args = {{"user_id", "local-default"}, {"text", text}, {"contact_names", {"张伟"}}};
    invoke_command(state, "quick_parse", object_args(args), [&](Reply r) {
      if (!r.ok) std::fprintf(stderr, "quick_parse failed: %s\n", r.body.c_str()), std::exit(1);
      answered += r.body.size();
    });
  };

  std::printf("quick_parse in process, %d contacts (the 50 newest considered)\n", kContacts);
  struct Run {
    size_t chars;
    int runs;
    const char* goal;
  } runs[] = {
      {30, 2000, "goal p50 <= 1 ms, p99 <= 3 ms"}, {2000, 500, "goal p99 <= 5 ms"}, {100'000, 20, "goal <= 200 ms"}};
  for (const auto& r : runs) {
    const std::string text = phrase_of(r.chars);
    call(text);  // warm the statement cache and the zone data
    Figures f = measure(r.runs, [&] { call(text); });
    std::printf("  %6zu characters: p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%d runs; %s)\n", r.chars, f.p50, f.p99,
                f.max, r.runs, r.goal);
  }
  // Printing the total gives the replies collected in the timed calls a visible use.
  std::printf("answered %zu bytes\n", answered);
  return 0;
}
