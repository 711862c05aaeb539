// Two devices linked to one account of the tests' loopback cloud server, in a random run: each
// iteration one device makes a few of a person's writes (edits, tags on and off, settings set and
// deleted, members, participants and note links added and removed, reminder leads set and
// cleared) while its pass runs in a child process, which is killed (SIGKILL) at a random moment in
// about a third of the iterations; the server fails a tenth of the requests and loses a tenth of
// its push answers after doing the work; device B's clock runs five minutes behind. Then the
// faults stop, both devices pass until quiet, and the run counts the divergent rows: rows of a
// synchronised kind that are not the same on both devices and the server (goal: 0).
//
//   build/bench/sync_chaos_bench [seeds (default 1,2,3,4)] [iterations (default 40)]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "support/linked_device.h"
#include "sync/config.h"

using namespace lumaret;
using testing_support::FakeCloud;
using testing_support::LinkedDevice;
using json = nlohmann::json;

namespace {

// Runs seeded trials in which one program plays two parts. The parent holds the loopback server,
// both devices and the generator; a child, the same executable started with the argument pass,
// does one pass on a device's database file and exits, so killing it leaves the parent intact. A
// Run is used in a fixed order: its constructor links the devices and shares the first rows
// without faults, iterate mixes writes with child passes, quiet passes inside the parent, and
// divergent compares the copies. The server's hooks draw from the same generator as the writes.
constexpr auto kSkewB = std::chrono::minutes(-5);

// The offset is added at each reading of the system clock, so the shifted time still advances.
// Zero leaves the clock alone, which is the case for device A.
void set_skew(int64_t ms) {
  if (ms == 0) return;
  clock::set_now_for_tests([ms] {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) +
           std::chrono::milliseconds(ms);
  });
}

// The child: one pass on the device's database, as the periodic thread runs it.
int pass_child(const char* db, const char* skew_ms, const char* dir) {
  ::setenv("LUMARET_DATA_DIR", dir, 1);
  // The data directory and the clock are both set before the database is opened, so that nothing
  // in the pass runs with the defaults.
  set_skew(std::atoll(skew_ms));
  auto opened = open_sync_database_at(db);
  if (!opened.ok()) return 2;
  sql::Connection conn = std::move(opened).value();
  (void)conn.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  // A failed pass is an expected result here, because the server injects errors. Exit status 1
  // stands for that and 2 for a database that did not open; iterate counts both as failed.
  auto r = sync::sync_once(conn);
  return r.ok() ? 0 : 1;
}

// passes includes the killed and the failed ones, and a killed pass is not also counted as failed.
// writes includes the refused ones and the four calls of the constructor.
struct Totals {
  int passes = 0, killed = 0, failed = 0, writes = 0, refused_writes = 0;
};

class Run {
 public:
  explicit Run(unsigned seed)
      : rng_(seed), a_(("chaos-a-" + std::to_string(seed)).c_str()), b_(("chaos-b-" + std::to_string(seed)).c_str()) {
    {
      // The settings change under the server's own mutex, and the block releases it before the
      // logins below send requests to that server.
      std::lock_guard lk(cloud_.mu);
      cloud_.shared_account = true;
      cloud_.keep_bodies = false;
      cloud_.refuse_stale = true;
      cloud_.echo_own = true;
    }
    // This shifts device B's clock in the parent only; a child gets the same offset through its
    // arguments.
    b_.set_skew(kSkewB);
    for (LinkedDevice* d : {&a_, &b_}) {
      must(d->open().ok(), "open");
      must(d->login(cloud_.url()).ok(), "login");
    }
    // The project, event and note are created once on A and their ids kept, so that later writes
    // from either device meet on the same rows.
    project_ = id_of(
        call(a_, "create_project", {{"input", {{"user_id", "local-default"}, {"title", "P"}, {"template", "sales"}}}}));
    event_ = id_of(call(a_, "create_event",
                        {{"input",
                          {{"user_id", "local-default"},
                           {"title", "E"},
                           {"type", "会议"},
                           {"start_at", "2030-06-15T10:00:00.000Z"},
                           {"reminder_lead_minutes", 15}}}}));
    note_ = id_of(call(a_, "create_note", {{"input", {{"user_id", "local-default"}, {"title", "N"}, {"body", "b"}}}}));
    call(a_, "create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "first"}}}});
    // A passes before B, so B can take A's rows in the first round but A needs the second to take
    // what B sent. Without this exchange B would lack the rows that write aims at.
    for (int i = 0; i < 2; ++i)
      for (LinkedDevice* d : {&a_, &b_}) must(d->pass().ok(), "first exchange");
  }

  void iterate(int n) {
    faults(true);
    for (int i = 0; i < n; ++i) {
      LinkedDevice& d = pick(2) == 0 ? a_ : b_;
      // The child starts before the writes, so that they overlap its pass on the same database
      // file.
      pid_t pid = spawn_pass(d);
      int writes = 1 + pick(3);
      // There are at most three writes, so i * 10 + w never repeats within a run: iteration 7
      // gives 70, 71 and 72.
      for (int w = 0; w < writes; ++w) write(d, i * 10 + w);
      // The kill falls 0 to 59 ms after the writes. If the child has already exited, it still
      // holds its pid until waitpid, so the signal reaches no other process and the pass counts by
      // its exit status.
      if (pick(100) < 35) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(60)));
        ::kill(pid, SIGKILL);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ++totals_.passes;
      if (WIFSIGNALED(status)) ++totals_.killed;
      else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++totals_.failed;
    }
    faults(false);
  }

  // Passes in turn until a round moves nothing; answers the rounds it took.
  int quiet() {
    // The earliest stop is in round 1, which answers 2. If ten rounds all move rows, the loop ends
    // with round at 10 and the answer is 11, which main reads as not settled.
    int round = 0;
    for (; round < 10; ++round) {
      uint64_t moved = 0;
      for (LinkedDevice* d : {&a_, &b_}) {
        auto r = d->pass();
        must(r.ok(), "quiet pass: " + (r.ok() ? std::string() : r.error_text()));
        // Conflicts count as movement too, so a row that keeps being refused does not pass for
        // quiet.
        moved += r->pushed + r->pulled + r->conflicts;
      }
      if (round >= 1 && moved == 0) break;
    }
    return round + 1;
  }

  // Rows not the same on both devices and the server; the first few are printed.
  int divergent(bool show) {
    int n = 0;
    for (const auto& kind : sync::SYNC_KINDS) {
      auto ra = a_.rows(kind), rb = b_.rows(kind), rs = LinkedDevice::server_rows(cloud_, kind);
      std::set<std::string> keys;
      for (auto* m : {&ra, &rb, &rs})
        for (auto& [k, v] : *m) keys.insert(k);
      for (const auto& k : keys) {
        // The count check comes first because operator[] would insert a missing key. Dumped
        // objects have sorted keys, so equal rows give equal text.
        auto get = [&](std::map<std::string, json>& m) { return m.count(k) ? m[k].dump() : std::string("<none>"); };
        std::string va = get(ra), vb = get(rb), vs = get(rs);
        if (va == vb && va == vs) continue;
        if (show && ++n <= 5)
          std::printf("    %s %s\n      A %s\n      B %s\n      S %s\n", kind.c_str(), k.c_str(), va.c_str(),
                      vb.c_str(), vs.c_str());
        else if (!show || n > 5) ++n;
      }
    }
    return n;
  }

  const Totals& totals() const { return totals_; }
  int failed_requests() const { return failed_requests_; }

 private:
  // A failure here ends the whole program, so the remaining seeds do not run.
  static void must(bool ok, const std::string& what) {
    if (ok) return;
    std::printf("failed: %s\n", what.c_str());
    std::exit(1);
  }
  // A refused call arrives as null, on which value would throw; it gives an empty string instead.
  static std::string id_of(const json& j) { return j.is_object() ? j.value("id", "") : std::string(); }

  // Answers 0 to n - 1 and needs n above zero. The mutex is there because the server's hooks draw
  // while the main thread does; the order of those draws depends on timing, so a seed does not fix
  // a run exactly.
  int pick(int n) {
    std::lock_guard lk(rng_mu_);
    return static_cast<int>(rng_() % static_cast<unsigned>(n));
  }

  // A refusal is counted and not fatal, since a random write may aim at something already removed.
  // A body that is not JSON gives null without an exception.
  json call(LinkedDevice& d, const std::string& command, const json& args) {
    Reply r = d.call(command, args);
    ++totals_.writes;
    if (!r.ok) {
      ++totals_.refused_writes;
      return json();
    }
    auto j = json::parse(r.body, nullptr, false);
    return j.is_discarded() ? json() : j;
  }

  // An error while stepping ends the list early, so the caller gets the ids read so far, or none.
  std::vector<std::string> ids(LinkedDevice& d, const std::string& sql) {
    std::vector<std::string> out;
    auto st = d.sync_connection().prepare(sql);
    if (!st.ok()) return out;
    for (;;) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      out.push_back(st->text(0));
    }
    return out;
  }

  void write(LinkedDevice& d, int n) {
    // The ids are read anew for each write, because the pass running in the child can change which
    // rows are live.
    auto contacts = ids(d, "SELECT id FROM Contact WHERE deleted_at IS NULL ORDER BY id");
    auto tags = ids(d, "SELECT id FROM Tag WHERE deleted_at IS NULL ORDER BY id");
    // With nothing to choose from, pick would divide by zero.
    if (contacts.empty() || tags.empty()) return;
    const std::string c = contacts[pick(static_cast<int>(contacts.size()))];
    const std::string name = "w" + std::to_string(n);
    // Only k0 to k3 are used, so that the two devices keep setting and deleting the same settings.
    const std::string key = "k" + std::to_string(pick(4));
    const char* user = "local-default";
    switch (pick(13)) {
      case 0: call(d, "create_contact", {{"input", {{"user_id", user}, {"nickname", name}}}}); break;
      case 1: call(d, "update_contact", {{"input", {{"id", c}, {"phone", name}}}}); break;
      case 2: {
        // Each live tag is taken with a chance of one in three, so the list may be empty.
        json chosen = json::array();
        for (const auto& t : tags)
          if (pick(3) == 0) chosen.push_back(t);
        call(d, "update_contact", {{"input", {{"id", c}, {"tag_ids", chosen}}}});
        break;
      }
      case 3: call(d, "upsert_setting", {{"user_id", user}, {"key", key}, {"value", name}}); break;
      case 4: call(d, "delete_setting", {{"user_id", user}, {"key", key}}); break;
      case 5: call(d, "add_project_contact", {{"input", {{"project_id", project_}, {"contact_id", c}}}}); break;
      case 6: call(d, "remove_project_contact", {{"project_id", project_}, {"contact_id", c}}); break;
      case 7: {
        json links = json::array();
        if (pick(2)) links.push_back({{"entity_type", "contact"}, {"entity_id", c}});
        call(d, "update_note", {{"input", {{"user_id", user}, {"id", note_}, {"entity_links", links}}}});
        break;
      }
      case 8: {
        // Half the time the lead is cleared with null, otherwise it is 10, 20 or 30 minutes: a
        // pick of 2 gives 30.
        json lead = pick(2) ? json(nullptr) : json(10 + pick(3) * 10);
        call(d, "update_event", {{"input", {{"id", event_}, {"reminder_lead_minutes", lead}}}});
        break;
      }
      case 9: call(d, "add_event_participant", {{"eventId", event_}, {"contactId", c}, {"role", "participant"}}); break;
      case 10: call(d, "remove_event_participant", {{"event_id", event_}, {"contact_id", c}, {"user_id", user}}); break;
      case 11:
        call(
            d, "create_interaction",
            {{"input",
              {{"user_id", user}, {"contact_id", c}, {"occurred_at", "2026-01-01T00:00:00.000Z"}, {"summary", name}}}});
        break;
      // pick(13) gives 0 to 12 and the cases above take 0 to 11, so this is reached by 12 alone.
      default:
        call(d, "update_tag", {{"input", {{"id", tags[pick(static_cast<int>(tags.size()))]}, {"name", name}}}});
        break;
    }
  }

  pid_t spawn_pass(LinkedDevice& d) {
    // The strings are built before the fork: the parent has other threads, so the child should do
    // no more than exec or _exit. B's offset becomes -300000 and A's 0.
    const std::string db = (d.dir() / "dev.db").string();
    const std::string dir = d.dir().path().string();
    const std::string skew = std::to_string(&d == &b_ ? std::chrono::milliseconds(kSkewB).count() : 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      const char* argv[] = {"sync_chaos_bench", "pass", db.c_str(), skew.c_str(), dir.c_str(), nullptr};
      ::execv("/proc/self/exe", const_cast<char* const*>(argv));
      ::_exit(127);
    }
    return pid;
  }

  // The old hooks are cleared in both cases, so turning the faults off is just the early return.
  void faults(bool on) {
    std::lock_guard lk(cloud_.mu);
    cloud_.hooks.clear();
    cloud_.lose_answer = nullptr;
    if (!on) return;
    for (const char* path : {"/api/sync/manifest", "/api/sync/push", "/api/sync/pull", "/api/auth/refresh"})
      cloud_.hooks[path] = [this](const httplib::Request&, httplib::Response& res) {
        if (pick(10) != 0) return false;
        ++failed_requests_;
        res.status = 503;
        res.set_content("injected", "text/plain");
        return true;
      };
    // A push can fail in two ways: of 100, about 10 get the 503 above and about 9 of the other 90
    // lose their answer. Both add to failed_requests_.
    cloud_.lose_answer = [this](const std::string& path) {
      if (path != std::string("/api/sync/push") || pick(10) != 0) return false;
      ++failed_requests_;
      return true;
    };
  }

  std::mutex rng_mu_;
  std::mt19937 rng_;
  // Declared before the devices, so it is destroyed after them and outlasts the clients linked to
  // it.
  FakeCloud cloud_;
  LinkedDevice a_, b_;
  std::string project_, event_, note_;
  Totals totals_;
  // Atomic because the hooks raise it on the server's threads; totals_ is touched by the main
  // thread alone.
  std::atomic<int> failed_requests_{0};
};

}  // namespace

int main(int argc, char** argv) {
  // The child's form is checked first, since its word pass would otherwise be read as a list of
  // seeds.
  if (argc == 5 && std::string(argv[1]) == "pass") return pass_child(argv[2], argv[3], argv[4]);
  std::vector<unsigned> seeds = {1, 2, 3, 4};
  if (argc > 1) {
    seeds.clear();
    std::string list = argv[1];
    // For "1,22" the first round reads 1 and moves to 2; the second finds no comma, reads 22 and
    // moves past the end. Each entry must start with a number, or stoul throws.
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      seeds.push_back(static_cast<unsigned>(std::stoul(list.substr(at, comma - at))));
      at = comma + 1;
    }
  }
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 40;
  ::setenv("LUMARET_CLOUD_TIMEOUT_SECS", "5", 1);
  std::printf("random runs of two devices with faults and kill -9 (%d iterations each):\n", iterations);
  int total_divergent = 0;
  for (unsigned seed : seeds) {
    // Each seed gets a new server and new devices, destroyed at the end of the round.
    Run run(seed);
    run.iterate(iterations);
    int rounds = run.quiet();
    int divergent = run.divergent(true);
    total_divergent += divergent;
    const Totals& t = run.totals();
    const std::string settled = rounds > 10 ? std::string("still moving rows after 10 rounds")
                                            : "quiet after " + std::to_string(rounds) + " rounds";
    std::printf(
        "  seed %u: %d passes (%d killed, %d failed), %d requests failed or answers lost, %d writes (%d refused), "
        "%s: %d divergent rows\n",
        seed, t.passes, t.killed, t.failed, run.failed_requests(), t.writes, t.refused_writes, settled.c_str(),
        divergent);
  }
  std::printf("divergent rows after quiet, all seeds: %d (goal 0)\n", total_divergent);
  // The exit status is 0 whatever the figure, so the result has to be read from the output.
  return 0;
}
