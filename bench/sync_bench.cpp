// Sync passes against the loopback cloud server of the tests:
//   1. push + pull of 10,000 changed local contacts and 10,000 remote note changes (goal <= 2 s,
//      RSS growth <= 100 MB);
//   2. a first sync (login) of 50,000 remote changes in 250 pages (goal <= 8 s, peak RSS <= 250 MB);
//   3. an idle pass on that database (goal <= 300 ms), with the bytes it pushes.
// The server lives in this process: its copy of the changes is counted in the RSS figures, which
// are therefore printed both as growth from a baseline taken after the server was filled and as peak.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "store/database.h"
#include "support/fake_cloud.h"
#include "sync/config.h"
#include "sync/engine.h"

using namespace lumaret;
using testing_support::FakeCloud;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Finds the line of /proc/self/status that starts with field and reads the number after it; stol
// skips the padding and stops before the unit, so "VmRSS:   2048 kB" gives 2048. Pass the name
// with its colon. The result is 0 when no line matches or the file cannot be read.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void add_notes(FakeCloud& cloud, int n, std::mt19937& rng) {
  for (int i = 0; i < n; ++i) {
    // The running index keeps ids distinct within a call, and the random part, drawn from a
    // generator shared by both stages, separates the calls.
    std::string id = "remote-note-" + std::to_string(rng()) + "-" + std::to_string(i);
    // Every twentieth change is a deletion, 500 in 10,000, and names an id that has no earlier
    // insert in this feed.
    cloud.add_change("note", i % 20 == 19 ? "DELETE" : "INSERT", id,
                     json{{"id", id},
                          {"title", "标题 " + std::to_string(i)},
                          {"body", std::string(200, 'x')},
                          {"created_at", "2026-01-01T00:00:00.000Z"},
                          {"updated_at", "2026-01-01T00:00:00.000Z"}});
  }
}

// Deletes whatever an earlier stage left in dir, so the caller must have closed any database
// there. Exits if the new one cannot be opened; otherwise the caller owns it.
std::unique_ptr<Database> fresh_db(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto db = Database::open_at(dir / "dev.db");
  if (!db.ok()) {
    std::fprintf(stderr, "open failed: %s\n", db.error_text().c_str());
    std::exit(1);
  }
  return std::move(db).value();
}

}  // namespace

int main() {
  auto root = fs::temp_directory_path() / ("lumaret-sync-bench-" + std::to_string(::getpid()));
  ::setenv("LUMARET_DATA_DIR", root.c_str(), 1);
  std::mt19937 rng(7);
  // The engine's per-change log lines would dominate the figures; keep standard error quiet.
  std::freopen("/dev/null", "w", stderr);

  {
    FakeCloud cloud;
    cloud.keep_bodies = false;
    auto db = fresh_db(root);
    auto& c = db->unlocked_connection();
    (void)c.exec("BEGIN");
    for (int i = 0; i < 10000; ++i)
      (void)c.execute(
          "INSERT INTO Contact (id, user_id, name, company, email, importance, created_at, updated_at) VALUES "
          "(?1, 'local-default', ?2, ?3, ?4, 'medium', '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z')",
          "contact-" + std::to_string(i), "名字" + std::to_string(i), "company", "c" + std::to_string(i) + "@x.org");
    (void)c.exec("COMMIT");
    add_notes(cloud, 10000, rng);
    // Stores the server address and a ready session, so sync_once can start without a login. The
    // second stage instead hands address and credentials to login_and_first_sync.
    for (auto [k, v] : std::initializer_list<std::pair<const char*, std::string>>{{"server_url", cloud.url()},
                                                                                  {"access_token", "at-1"},
                                                                                  {"refresh_token", "rt-1"},
                                                                                  {"user_id", "u"},
                                                                                  {"device_id", "d"}})
      (void)config_set(c, k, v);
    // Opens the file that fresh_db created, as a connection separate from the one used for
    // seeding.
    auto conn = std::move(open_sync_database_at(root / "dev.db")).value();
    // Read after the contacts and the server's changes are in place, so growth covers only what
    // the pass itself adds, including anything the server allocates while answering.
    long rss0 = status_kb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    auto r = sync::sync_once(conn);
    double ms = ms_since(t0);
    long rss1 = status_kb("VmRSS:");
    // The ratio is time over goal, so values up to 1 meet it: 1,500 ms prints 0.75. Memory is
    // converted from kB to MB.
    std::printf(
        "push+pull 10k/10k: %s pushed=%llu pulled=%llu in %.0f ms (goal 2000 ms, ratio %.2f); RSS growth %.1f MB "
        "(goal 100 MB)\n",
        r.ok() ? "ok" : r.error_text().c_str(), r.ok() ? (unsigned long long)r->pushed : 0ULL,
        r.ok() ? (unsigned long long)r->pulled : 0ULL, ms, ms / 2000.0, (rss1 - rss0) / 1024.0);
  }

  {
    FakeCloud cloud;
    cloud.keep_bodies = false;
    auto db = fresh_db(root);
    add_notes(cloud, 50000, rng);
    auto conn = std::move(open_sync_database_at(root / "dev.db")).value();
    // Closes the first handle before the baseline is read, leaving conn as the only one in use for
    // this stage.
    db.reset();
    long rss0 = status_kb("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    auto r = sync::login_and_first_sync(conn, cloud.url(), "bench@x.org", "secret");
    double ms = ms_since(t0);
    // Counted before the idle pass, which may add pull requests of its own. The 50,000 changes in
    // 250 pages mean 200 per page.
    size_t pages = 0;
    for (auto& p : cloud.paths()) pages += p == "/api/sync/pull";
    // VmHWM is the highest resident size since the process started, so the peak also covers the
    // first stage.
    std::printf(
        "first sync 50k in %zu pages: %s pulled=%llu in %.0f ms (goal 8000 ms, ratio %.2f); RSS growth %.1f MB, "
        "peak RSS %.1f MB incl. the in-process server (goal 250 MB)\n",
        pages, r.ok() ? "ok" : r.error_text().c_str(), r.ok() ? (unsigned long long)r->pulled : 0ULL, ms, ms / 8000.0,
        (status_kb("VmRSS:") - rss0) / 1024.0, status_kb("VmHWM:") / 1024.0);

    // The server's byte counter keeps running, so its value before the idle pass is subtracted
    // afterwards. Both reads hold cloud.mu, which guards the counter.
    size_t before;
    {
      std::lock_guard lk(cloud.mu);
      before = cloud.bytes_received;
    }
    t0 = std::chrono::steady_clock::now();
    // Reuses the connection of the first sync, so it measures a pass with no changes added on
    // either side since.
    auto idle = sync::sync_once(conn);
    ms = ms_since(t0);
    size_t bytes;
    {
      std::lock_guard lk(cloud.mu);
      bytes = cloud.bytes_received - before;
    }
    std::printf("idle pass: %s pushed=%llu pulled=%llu in %.1f ms (goal 300 ms, ratio %.2f); request bytes sent %zu\n",
                idle.ok() ? "ok" : idle.error_text().c_str(), idle.ok() ? (unsigned long long)idle->pushed : 0ULL,
                idle.ok() ? (unsigned long long)idle->pulled : 0ULL, ms, ms / 300.0, bytes);
  }
  // Both stages have closed their databases at the end of their blocks, so the directory can go.
  fs::remove_all(root);
  return 0;
}
