// Time to open a current database holding 10,000 contacts: the whole schema set-up runs at every
// opening, so this is what each start of the program pays before the window appears.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/database.h"

using namespace lumaret;

// Fills a new database with contacts in one transaction, closes it, opens it once more untimed so
// that it reaches its settled state, then times 30 further openings and prints their spread. The
// target is only printed; the exit status is 1 just when an opening or an insert fails. The
// directory carries the process id and is emptied first, in case an earlier process with the same
// id left one behind.
int main() {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("lumaret-open-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto path = dir / "dev.db";

  {
    auto db = Database::open_at(path);
    if (!db.ok()) {
      std::fprintf(stderr, "open failed: %s\n", db.error_text().c_str());
      return 1;
    }
    auto& c = (*db)->unlocked_connection();
    std::mt19937 rng(42);
    const char* importance[] = {"low", "medium", "high"};
    (void)c.exec("BEGIN");
    for (int i = 0; i < 10000; ++i) {
      std::string id = "contact-" + std::to_string(i);
      // The remainder is 0 to 17, so the day runs from 10 to 27 and has two digits without
      // padding.
      std::string day = "2024-01-" + std::to_string(10 + static_cast<int>(rng() % 18)) + "T08:00:00.000Z";
      auto st = c.execute(
          "INSERT INTO Contact (id, user_id, nickname, name, company, email, importance, last_interaction_at, created_at,"
          " updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?7)",
          id, "nick" + std::to_string(i), "name" + std::to_string(i), "company" + std::to_string(rng() % 300),
          "c" + std::to_string(i) + "@example.com", importance[rng() % 3], day);
      if (!st.ok()) {
        std::fprintf(stderr, "insert failed: %s\n", st.error_text().c_str());
        return 1;
      }
    }
    (void)c.exec("COMMIT");
  }
  // The second opening brings back the indexes the first one's last rebuild left out.
  if (!Database::open_at(path).ok()) return 1;

  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // This db is destroyed at the end of each pass, after t1 was taken, so closing is not timed
    // and the next pass opens a closed database.
    auto db = Database::open_at(path);
    auto t1 = std::chrono::steady_clock::now();
    if (!db.ok()) {
      std::fprintf(stderr, "open failed: %s\n", db.error_text().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "open of a current database with 10000 contacts (30 runs): min %.2f ms, median %.2f ms, max %.2f ms"
      " (target: under 50 ms)\n",
      ms.front(), ms[ms.size() / 2], ms.back());
  fs::remove_all(dir);
  return 0;
}
