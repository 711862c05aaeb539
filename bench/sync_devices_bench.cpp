// Two devices linked to one account of the tests' loopback cloud server (which stores what is
// pushed and lists it to the other device):
//   1. rows pulled (and pushed) by each pass of two idle devices after their first exchange
//      (goal: 0);
//   2. "database is locked" answers of four writers calling commands on a device for
//      SYNC_BENCH_SECONDS seconds (default 25) while its passes apply large pulls (6,000 rows a
//      pass), once with avatar uploads only and once with a mix of writes (goal: 0).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "support/linked_device.h"

using namespace lumaret;
using testing_support::FakeCloud;
using testing_support::LinkedDevice;
using json = nlohmann::json;

namespace {

void must(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("failed: %s\n", what.c_str());
  std::exit(1);
}

struct Linked {
  FakeCloud cloud;
  LinkedDevice a{"bench-a"}, b{"bench-b"};
  Linked() {
    {
      std::lock_guard lk(cloud.mu);
      cloud.shared_account = true;
      cloud.keep_bodies = false;
    }
    for (LinkedDevice* d : {&a, &b}) {
      auto opened = d->open();
      must(opened.ok(), "open: " + (opened.ok() ? std::string() : opened.error_text()));
      auto r = d->login(cloud.url());
      must(r.ok(), "login: " + (r.ok() ? std::string() : r.error_text()));
    }
  }
  std::string contact(LinkedDevice& d, const std::string& nickname) {
    Reply r = d.call("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", nickname}}}});
    must(r.ok, "create_contact: " + r.body);
    return json::parse(r.body)["id"];
  }
};

void idle_passes() {
  Linked l;
  std::string ann = l.contact(l.a, "Ann");
  must(l.a.call("update_tag", {{"input", {{"id", "tag-seed-friend"}, {"name", "老友"}}}}).ok, "update_tag");
  must(l.a.call("create_interaction", {{"input",
                                        {{"user_id", "local-default"},
                                         {"contact_id", ann},
                                         {"occurred_at", "2026-01-01T00:00:00.000Z"},
                                         {"summary", "s"}}}})
           .ok,
       "create_interaction");
  l.contact(l.b, "Bo");
  // The first exchange: each device sends what it has and takes what the other sent.
  for (int i = 0; i < 2; ++i)
    for (LinkedDevice* d : {&l.a, &l.b}) must(d->pass().ok(), "pass");
  // Then passes in turn, as two devices syncing now and then would run them.
  const int rounds = 5;
  uint64_t pulled[2] = {0, 0};
  std::string line[2] = {"  device A:", "  device B:"};
  for (int i = 0; i < rounds; ++i)
    for (int d = 0; d < 2; ++d) {
      auto r = (d == 0 ? l.a : l.b).pass();
      must(r.ok(), "pass");
      pulled[d] += r->pulled;
      line[d] += " " + std::to_string(r->pulled) + "/" + std::to_string(r->pushed);
    }
  std::printf("idle passes after the first exchange (pulled/pushed per pass):\n");
  for (int d = 0; d < 2; ++d)
    std::printf("%s  -> %.1f rows pulled per idle pass (goal 0)\n", line[d].c_str(), double(pulled[d]) / rounds);
}

void writers_during_pulls(bool avatars_only, int seconds) {
  Linked l;
  std::string contact = l.contact(l.b, "writer");
  l.b.enter();
  std::atomic<bool> done{false};
  std::mutex mu;
  std::map<std::string, std::pair<int, int>> per_command;  // calls, locked
  int other = 0;
  std::string other_text;
  std::vector<double> waits_ms;  // each command's answer time
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int n = 0; !done.load(); ++n) {
        auto [command, args] = testing_support::sample_write(avatars_only ? 0 : n, contact,
                                                             "w" + std::to_string(w) + "-" + std::to_string(n) + "-");
        auto t = std::chrono::steady_clock::now();
        Reply r = l.b.call(command, args);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        std::lock_guard lk(mu);
        waits_ms.push_back(ms);
        auto& c = per_command[command];
        ++c.first;
        if (r.ok) continue;
        if (r.body.find("database is locked") != std::string::npos) {
          ++c.second;
        } else {
          ++other;
          other_text = command + ": " + r.body.substr(0, 200);
        }
      }
    });
  // Passes one after another, each pulling 6,000 new rows, until the writers stop.
  int passes = 0;
  uint64_t pulled = 0;
  std::thread syncing([&] {
    for (int batch = 0; !done.load(); ++batch) {
      for (int i = 0; i < 6000; ++i) {
        std::string id = "bulk-" + std::to_string(batch) + "-" + std::to_string(i);
        l.cloud.add_change("contact", "INSERT", id,
                           json{{"id", id},
                                {"nickname", "n" + std::to_string(i)},
                                {"importance", "medium"},
                                {"created_at", "2026-01-01T00:00:00.000Z"},
                                {"updated_at", "2026-01-01T00:00:00.000Z"}});
      }
      auto r = l.b.pass();
      must(r.ok(), "pass");
      pulled += r->pulled;
      ++passes;
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  done = true;
  for (auto& t : writers) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  syncing.join();
  int calls = 0, locked = 0;
  for (auto& [name, c] : per_command) {
    calls += c.first;
    locked += c.second;
  }
  std::printf(
      "four writers (%s) for %.1f s during %d passes pulling %llu rows: %d \"database is locked\" of %d "
      "commands (goal 0); other failures %d%s%s\n",
      avatars_only ? "upload_avatar" : "mixed writes", secs, passes, (unsigned long long)pulled, locked, calls, other,
      other ? ", last: " : "", other_text.c_str());
  std::sort(waits_ms.begin(), waits_ms.end());
  auto at = [&](double q) { return waits_ms.empty() ? 0.0 : waits_ms[static_cast<size_t>(q * (waits_ms.size() - 1))]; };
  std::printf("  answer time: median %.1f ms, p99 %.1f ms, max %.1f ms\n", at(0.5), at(0.99), at(1.0));
  if (!avatars_only)
    for (auto& [name, c] : per_command) std::printf("  %-20s %6d calls, %4d locked\n", name.c_str(), c.first, c.second);
}

}  // namespace

int main() {
  // The engine's per-change log lines would drown the figures; keep standard error quiet.
  std::freopen("/dev/null", "w", stderr);
  int seconds = 25;
  if (const char* s = std::getenv("SYNC_BENCH_SECONDS")) seconds = std::max(1, std::atoi(s));
  idle_passes();
  writers_during_pulls(true, seconds);
  writers_during_pulls(false, seconds);
  ::unsetenv("LUMARET_DATA_DIR");
  return 0;
}
