// Planning at scale (seeded): 100,000 reminders of which 1,000 are due, 200,000 events and
// 200,000 actions. Prints the claim of due reminders under the lock, trigger-to-event delivery,
// the start-up catch-up of 10,000 pending reminders, the archive sweep with 1% eligible and with
// none, and each list command's first page. Never fails on a figure.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "business/action.h"
#include "business/archive.h"
#include "business/event.h"
#include "business/reminder.h"
#include "core/clock.h"
#include "framework/runtime.h"
#include "host/dispatcher.h"
#include "reminders/timers.h"
#include "store/database.h"
#include "support/headless_platform.h"

using namespace lumaret;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kReminders = 100'000;
// The first kDue rows get trigger times 3.6 s apart going back from now, so row 999 lies exactly
// 1,000 * 3,600 ms = one hour back. A larger count would reach further into the past.
constexpr int kDue = 1'000;
constexpr int kEvents = 200'000;
constexpr int kActions = 200'000;
constexpr int kProjects = 10'000;
constexpr int kPendingAtStart = 10'000;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Times fn alone: before, when given, runs ahead of each round and outside the clock, which makes
// it the place to restore state that fn uses up. The sorted middle element is returned, index 2 of
// 5 runs, and for an even count the upper of the two middle ones (index 10 of 20). At least one
// run is required.
double median_ms(int runs, const std::function<void()>& fn, const std::function<void()>& before = {}) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    v.push_back(ms_since(t0));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ends the process on a failed set-up step, because any figure printed after it would describe the
// wrong data.
void must(const Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.error_text().c_str());
    std::exit(1);
  }
}

std::string shifted(clock::TimePoint t, int64_t ms) { return clock::format_utc(t + std::chrono::milliseconds(ms)); }

// Fills the tables from a fixed random seed, with each time stored as an offset from now. Offsets
// therefore repeat between runs while the absolute timestamps move with the clock.
void seed(sql::Connection& c, clock::TimePoint now) {
  std::mt19937_64 rng(12);
  std::uniform_int_distribution<int64_t> year(-int64_t{365} * 86400 * 1000, int64_t{365} * 86400 * 1000);
  // One transaction around all 510,000 inserts spares a commit per row.
  must(c.exec("BEGIN"), "begin");
  for (int i = 0; i < kReminders; ++i) {
    // The due ones lie in the last hour; the rest in the coming year.
    int64_t off = i < kDue ? -int64_t{1 + i} * 3600 : 3'600'000 + std::abs(year(rng));
    must(c.execute("INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES (?1, 'local-default', ?2, "
                   "'time', ?3)",
                   "r" + std::to_string(i), shifted(now, off), clock::format_utc(now)),
         "reminder");
  }
  for (int i = 0; i < kEvents; ++i) {
    // 1% ended two days ago and waits for the sweep; the rest start in the coming year.
    int64_t off = i % 100 == 0 ? -int64_t{2} * 86400 * 1000 : 86'400'000 + std::abs(year(rng));
    must(c.execute("INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at) VALUES (?1, "
                   "'local-default', ?2, '会议', ?3, ?4, ?4)",
                   "e" + std::to_string(i), "event " + std::to_string(i), shifted(now, off), clock::format_utc(now)),
         "event");
  }
  for (int i = 0; i < kActions; ++i) {
    // Each hundredth action is done and was completed two days ago, which gives 2,000 old ones.
    // The others stay open with no completion time and a due date up to a year either side of now.
    bool old_done = i % 100 == 0;
    must(c.execute("INSERT INTO Action (id, user_id, title, status, priority, due_at, completed_at, created_at, "
                   "updated_at) VALUES (?1, 'local-default', ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                   "a" + std::to_string(i), "action " + std::to_string(i), old_done ? "done" : "open",
                   static_cast<int64_t>(i % 4), shifted(now, year(rng)),
                   old_done ? std::optional(shifted(now, -int64_t{2} * 86400 * 1000)) : std::nullopt,
                   clock::format_utc(now)),
         "action");
  }
  // Of the 10,000 projects, 100 carry the finished stage and timestamps eight days old. With the
  // 2,000 old events and 2,000 old actions that makes 4,100 rows set up for the sweep.
  for (int i = 0; i < kProjects; ++i) {
    must(c.execute("INSERT INTO Project (id, user_id, title, template, stage, created_at, updated_at) VALUES (?1, "
                   "'local-default', ?2, 'general', ?3, ?4, ?4)",
                   "p" + std::to_string(i), "project " + std::to_string(i), i % 100 == 0 ? "已完成" : "进行中",
                   shifted(now, i % 100 == 0 ? -int64_t{8} * 86400 * 1000 : 0)),
         "project");
  }
  must(c.exec("COMMIT"), "commit");
}

// Takes the vector by value, so the caller's order is untouched by the sort. The index is p * size
// cut to a whole number: 200 values at p = 0.5 give index 100. The clamp keeps p = 1 inside the
// vector, and an empty vector yields 0.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main() {
  // Line buffering makes each figure appear as its stage ends, even when the output goes to a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  fs::path dir = fs::temp_directory_path() / ("lumaret-planning-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto opened = Database::open_at(dir / "dev.db");
  if (!opened.ok()) return std::fprintf(stderr, "open: %s\n", opened.error_text().c_str()), 1;
  // db and c refer into the object that opened owns, so both are valid only until opened is
  // reassigned at the end of main.
  Database& db = **opened;
  auto& c = db.unlocked_connection();
  // A single instant serves as the origin for all seeded offsets, however long the seeding takes.
  const auto now = clock::now();
  auto t0 = std::chrono::steady_clock::now();
  seed(c, now);
  // Returns before the clean-up, so the seeded database stays on disk at the printed path.
  if (std::getenv("PLANNING_BENCH_SEED_ONLY")) {
    std::printf("seeded %s\n", (dir / "dev.db").c_str());
    return 0;
  }
  std::printf("seeded %d reminders (%d due), %d events, %d actions, %d projects in %.0f ms\n", kReminders, kDue,
              kEvents, kActions, kProjects, ms_since(t0));

  if (std::getenv("PLANNING_BENCH_PLANS")) {
    // Only the column lists and joins come from the shared constants; the filters and sort orders
    // are spelled out here and must be edited by hand. In SQLite a unary + before a column keeps
    // that term from choosing an index, which leaves the choice to the remaining terms. INDEXED BY
    // makes the statement fail to prepare if the named index cannot be used.
    for (
        std::string q :
        {std::string("SELECT ") + reminder::kColumns + " FROM Reminder INDEXED BY Reminder_waiting_trigger_at_idx" +
             reminder::kJoin +
             " WHERE Reminder.dismissed = 0 AND Reminder.dispatched = 0 AND Reminder.deleted_at IS "
             "NULL AND Reminder.trigger_at <= '2026-12-18'",
         std::string("SELECT ") + event::kColumns + " FROM Event" + event::kJoins +
             " WHERE Event.user_id = 'local-default' AND +Event.archived_at IS NULL AND +Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT 100",
         std::string("SELECT ") + action::kColumns + " FROM Action" + action::kJoins +
             " WHERE Action.user_id = 'local-default' AND +Action.archived_at IS NULL AND +Action.deleted_at IS NULL ORDER BY Action.due_at ASC, Action.priority DESC LIMIT 100",
         std::string("SELECT ") + reminder::kColumns + " FROM Reminder" + reminder::kJoin +
             " WHERE Reminder.user_id = 'local-default' AND Reminder.dismissed = 0 AND +Reminder.deleted_at IS NULL ORDER BY Reminder.trigger_at ASC LIMIT 100"}) {
      // Column 3 of EXPLAIN QUERY PLAN holds the readable description of each step. A query that
      // does not prepare prints no plan lines.
      auto st = c.prepare("EXPLAIN QUERY PLAN " + q);
      while (st.ok() && *st->step()) std::printf("  plan: %s\n", st->text(3).c_str());
    }
  }
  // Claiming the due reminders, as a timer does under the lock.
  double claim = median_ms(
      5, [&] { (void)db.with([](sql::Connection& cc) { return reminder::claim_due_reminders(cc); }); },
      [&] {
        // Undoes the previous round's claim, so that each run finds the due rows waiting again.
        must(c.execute("UPDATE Reminder SET dispatched = 0 WHERE dispatched = 1"), "reset");
        // Copies the log back into the database file and truncates it, so no run pays for log
        // pages left by the reset.
        must(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
      });
  std::printf("claim %d due of %d reminders (lock held): %.2f ms (goal < 20)\n", kDue, kReminders, claim);

  HeadlessPlatform platform;
  Runtime runtime(2, 1);
  AppState state;
  state.db = &db;
  state.platform = &platform;
  state.runtime = &runtime;

  // Trigger to event: 200 reminders due over the next two seconds, each armed on its own.
  {
    // Takes the reminders already due out of play. The other seeded ones trigger an hour or more
    // after the seeding instant, so the 200 inserted below are the ones to expect in the next
    // seconds. The comparison is on text and matches time order only while both sides share the
    // same ISO layout.
    must(c.exec("UPDATE Reminder SET dispatched = 1 WHERE trigger_at <= strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"),
         "settle");
    std::mutex mu;
    std::map<std::string, std::chrono::system_clock::time_point> arrived;
    int sub = platform.subscribe([&](const HeadlessPlatform::Event& e) {
      // The arrival time is read before taking the lock, so waiting for mu does not count as
      // delivery latency.
      auto at = std::chrono::system_clock::now();
      std::lock_guard lk(mu);
      arrived[nlohmann::json::parse(e.payload)["id"]] = at;
    });
    std::map<std::string, std::string> triggers;
    auto base = clock::now();
    for (int i = 0; i < 200; ++i) {
      CreateReminderInput in;
      in.user_id = "local-default";
      // Triggers run from 500 ms to 500 + 199 * 10 = 2,490 ms after base. The half second in front
      // leaves time to insert and arm the first ones before they are due.
      in.trigger_at = shifted(base, 500 + i * 10);
      auto r = db.with([&](sql::Connection& cc) { return reminder::insert_reminder(cc, in); });
      // A failed insert exits here, before r is dereferenced below.
      must(r.ok() ? Status{} : Status(r.error()), "insert");
      // Keeps the trigger time as returned by the insert rather than the one requested, so latency
      // is measured against the record's own value.
      triggers[r->id] = r->trigger_at;
      reminder_timers::schedule_reminder_notification(state, *r);
    }
    // Counted from the end of the loop, this leaves at least a second after the last trigger for
    // late deliveries.
    std::this_thread::sleep_for(3500ms);
    // The callback refers to mu and arrived, which die with this block, so it has to be detached
    // first. The map is still read under the lock below.
    platform.unsubscribe(sub);
    std::vector<double> lat;
    std::lock_guard lk(mu);
    for (const auto& [id, trig] : triggers) {
      auto it = arrived.find(id);
      // Reminders that never arrived are left out of the percentiles and show only as a count
      // below 200.
      if (it == arrived.end()) continue;
      lat.push_back(std::chrono::duration<double, std::milli>(it->second - *clock::parse(trig)).count());
    }
    std::printf("trigger to event delivered (%zu of 200): p50 %.1f ms, p99 %.1f ms (goal p99 < 50)\n", lat.size(),
                percentile(lat, 0.5), percentile(lat, 0.99));
  }

  // Start-up catch-up of 10,000 pending reminders (the rest already fired).
  {
    must(c.exec("UPDATE Reminder SET dispatched = 1"), "all fired");
    // SQLite hands out rising rowids here, so the newest 10,000 are the 200 from the delivery
    // stage, whose triggers have passed, and the last 9,800 seeded ones. The 1,000 reminders
    // seeded as due have the lowest rowids and stay dispatched.
    must(c.exec("UPDATE Reminder SET dispatched = 0 WHERE rowid IN (SELECT rowid FROM Reminder ORDER BY rowid DESC "
                "LIMIT " +
                std::to_string(kPendingAtStart) + ")"),
         "pending");
    std::printf(
        "  (%lld reminders wait to fire)\n",
        static_cast<long long>(c.query_int("SELECT COUNT(*) FROM Reminder WHERE dispatched = 0 AND dismissed = 0 "
                                           "AND deleted_at IS NULL")
                                   .value()));
    // The two bulk updates above filled the log; emptying it keeps that cost out of the listing
    // and catch-up times.
    must(c.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    // Timed separately to show how much of the catch-up figure is the query rather than the
    // arming.
    double list_ms =
        median_ms(3, [&] { (void)db.with([](sql::Connection& cc) { return reminder::list_pending_reminders(cc); }); });
    std::printf("  (listing them alone: %.1f ms)\n", list_ms);
    // The reminders already due fire at once; they go to a platform of their own, so their
    // notifications neither reach the delivery count above nor fill the output with failures.
    HeadlessPlatform quiet;
    // A runtime of its own lets this stage shut down what it armed without stopping the one used
    // by the commands below.
    Runtime fresh(2, 1);
    // The copy shares the same database; only the runtime and the platform are replaced.
    AppState s2 = state;
    s2.runtime = &fresh;
    s2.platform = &quiet;
    auto t = std::chrono::steady_clock::now();
    size_t n = reminder_timers::catch_up_notifications(s2);
    std::printf("catch-up arming %zu pending reminders: %.1f ms (goal < 100)\n", n, ms_since(t));
    // Has to come before the block ends, while s2 and quiet, which the armed work may still use,
    // are alive.
    fresh.shutdown();
  }

  // The sweep with 1% eligible (rolled back after each run), then with none.
  double sweep1 = median_ms(3, [&] {
    // Sweep and rollback use the same connection, so each run starts with the same eligible rows.
    // The figure includes BEGIN and ROLLBACK but no commit. SQLite has no nested BEGIN, so the
    // sweep must not issue one itself.
    must(c.exec("BEGIN"), "begin");
    auto n = archive::sweep(c, clock::now());
    must(n.ok() ? Status{} : Status(n.error()), "sweep");
    must(c.exec("ROLLBACK"), "rollback");
  });
  std::printf("archive sweep, 1%% of %d events + %d actions + %d projects eligible: %.1f ms (goal < 200)\n", kEvents,
              kActions, kProjects, sweep1);
  // Runs outside a transaction of the bench, so its changes stay. The nothing-eligible measurement
  // that follows depends on this.
  auto n = archive::sweep(c, clock::now());
  std::printf("  (it archives %llu rows)\n", static_cast<unsigned long long>(n.ok() ? *n : 0));
  double sweep0 = median_ms(5, [&] { (void)archive::sweep(c, clock::now()); });
  std::printf("archive sweep, nothing eligible: %.1f ms (goal < 30)\n", sweep0);

  // First page of each list command, through the dispatcher.
  struct ListCase {
    // Doubles as the printed label; text after the first space is not part of the command name.
    const char* command;
    // list_projects takes its user_id inside a params object, while the other commands take it at
    // the top level.
    nlohmann::json args;
  } lists[] = {
      {"list_events", {{"user_id", "local-default"}}},
      {"get_upcoming_events", {{"user_id", "local-default"}}},
      {"list_actions", {{"user_id", "local-default"}}},
      {"list_projects", {{"params", {{"user_id", "local-default"}}}}},
      {"list_reminders", {{"user_id", "local-default"}}},
      {"list_reminders (dismissed too)", {{"user_id", "local-default"}, {"include_dismissed", true}}},
  };
  // Lifts the split left by the catch-up stage: all 100,200 reminders count as not dispatched
  // again.
  must(c.exec("UPDATE Reminder SET dispatched = 0"), "pending again");
  for (const auto& l : lists) {
    std::string name = l.command;
    // "list_reminders (dismissed too)" becomes "list_reminders". Without a space, find returns
    // npos and substr keeps the whole name.
    std::string cmd = name.substr(0, name.find(' '));
    double ms = median_ms(20, [&] {
      invoke_command(state, cmd, object_args(l.args), [&](Reply r) {
        if (!r.ok) std::fprintf(stderr, "%s: %s\n", cmd.c_str(), r.body.c_str());
      });
    });
    std::printf("first page of %s: %.2f ms (goal < 5)\n", l.command, ms);
  }
  // Stopped while the database is still open, because the state shared with its work points to it.
  runtime.shutdown();
  // Assigning an error result destroys the Database held by opened, which closes the files before
  // the directory is removed. From here on db, c and state.db must not be used.
  opened = Result<std::unique_ptr<Database>>(make_error(ErrorKind::failed, "closed"));
  if (std::getenv("PLANNING_BENCH_KEEP")) std::printf("kept %s\n", (dir / "dev.db").c_str());
  else fs::remove_all(dir);
  return 0;
}
