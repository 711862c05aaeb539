// Reminder timers on the real clock: a reminder fires once, never before its instant and at most a
// second after it, whatever offset it was written with; dismissed, deleted and moved reminders do
// not fire at their old time; a restart fires what fell due while the app was closed, once.
// Also run under TZ=Asia/Shanghai and TZ=America/New_York (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

#include "business/people_fixture.h"
#include "core/clock.h"
#include "framework/hooks.h"
#include "framework/runtime.h"
#include "host/dispatcher.h"
#include "reminders/timers.h"
#include "support/headless_platform.h"

using namespace lumaret;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using SysTime = std::chrono::system_clock::time_point;

namespace {

// A time `ahead` from now, as UTC text or written in a fixed offset.
std::string at(std::chrono::milliseconds ahead, int offset_minutes = 0) {
  auto t = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() + ahead);
  if (offset_minutes == 0) return clock::format_utc(t);
  std::string local = clock::format_utc(t + std::chrono::minutes(offset_minutes));
  local.pop_back();  // the "Z"
  char sign = offset_minutes < 0 ? '-' : '+';
  int m = std::abs(offset_minutes);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, m / 60, m % 60);
  return local + buf;
}

SysTime instant(const std::string& text) { return *clock::parse(text); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    runtime_ = std::make_unique<Runtime>(2, 1);
    state_.db = db_.get();
    state_.platform = &platform_;
    state_.runtime = runtime_.get();
    platform_.subscribe([this](const HeadlessPlatform::Event& e) {
      if (e.name != kEventReminderFired) return;
      std::lock_guard lk(mu_);
      fired_.push_back({Json::parse(e.payload), std::chrono::system_clock::now()});
    });
  }
  void TearDown() override { runtime_->shutdown(); }

  Json ok(const std::string& name, const Json& args) {
    Reply out{false, "<no answer>"};
    invoke_command(state_, name, object_args(args), [&](Reply r) { out = std::move(r); });
    EXPECT_TRUE(out.ok) << name << ": " << out.body;
    return out.ok ? Json::parse(out.body) : Json();
  }
  Json reminder(const std::string& trigger) {
    return ok("create_reminder", {{"input", {{"user_id", "local-default"}, {"trigger_at", trigger}}}});
  }

  struct Fired {
    Json reminder;
    SysTime when;
  };
  std::vector<Fired> fired() {
    std::lock_guard lk(mu_);
    return fired_;
  }
  // Each id fired exactly once, no earlier than its instant and at most a second after it.
  void expect_on_time(const std::map<std::string, std::string>& triggers) {
    std::map<std::string, int> seen;
    for (const auto& f : fired()) {
      const std::string id = f.reminder["id"];
      ++seen[id];
      auto it = triggers.find(id);
      ASSERT_NE(it, triggers.end()) << "fired unexpectedly: " << id;
      auto due = instant(it->second);
      EXPECT_GE(f.when, due) << id << " fired early";
      EXPECT_LE(f.when, due + 1s) << id << " fired late";
    }
    for (const auto& [id, trigger] : triggers) EXPECT_EQ(seen[id], 1) << id;
  }

  std::unique_ptr<Database> db_;
  HeadlessPlatform platform_;
  std::unique_ptr<Runtime> runtime_;
  AppState state_;
  std::mutex mu_;
  std::vector<Fired> fired_;
};

TEST_F(Timers, FireOnceOnTimeWhateverTheOffset) {
  std::map<std::string, std::string> triggers;
  for (auto [ahead, offset] : {std::pair{1200ms, 0}, std::pair{1700ms, 8 * 60}, std::pair{2200ms, -5 * 60}}) {
    Json r = reminder(at(ahead, offset));
    triggers[r["id"]] = r["trigger_at"];
  }
  // Two reminders at the same instant: each shown once.
  Json twin = reminder(triggers.begin()->second);
  triggers[twin["id"]] = twin["trigger_at"];
  std::this_thread::sleep_for(3500ms);
  expect_on_time(triggers);
  EXPECT_EQ(platform_.notifications().size(), 4u);
  EXPECT_EQ(platform_.notifications()[0], (std::pair<std::string, std::string>{"定时提醒", "定时提醒"}));
  for (const auto& f : fired()) {
    EXPECT_EQ(f.reminder["dispatched"], false);
    EXPECT_FALSE(f.reminder.contains("contact_nickname"));
  }
}

TEST_F(Timers, DismissedDeletedAndMovedRemindersDoNotFireAtTheirOldTime) {
  const std::string soon = at(1000ms);
  Json dismissed = reminder(soon);
  Json deleted = reminder(soon);
  Json moved = reminder(soon);
  ok("dismiss_reminder", {{"id", dismissed["id"]}});
  ok("delete_reminder", {{"id", deleted["id"]}});
  Json now_at = ok("update_reminder", {{"input", {{"id", moved["id"]}, {"trigger_at", at(2500ms, 8 * 60)}}}});
  std::this_thread::sleep_for(1800ms);
  EXPECT_TRUE(fired().empty());
  std::this_thread::sleep_for(1800ms);
  expect_on_time({{moved["id"], now_at["trigger_at"]}});
}

TEST_F(Timers, EventWriteArmsItsReminder) {
  // Start 61.5 s ahead with a lead of one minute: due in 1.5 s.
  Json e = ok("create_event", {{"input",
                                {{"user_id", "local-default"},
                                 {"title", "周会"},
                                 {"type", "会议"},
                                 {"start_at", at(61500ms, -5 * 60)},
                                 {"reminder_lead_minutes", 1}}}});
  // Editing only the title keeps the same reminder and does not fire it twice.
  ok("update_event", {{"input", {{"id", e["id"]}, {"title", "周会（改）"}}}});
  std::this_thread::sleep_for(2800ms);
  Json r = ok("list_reminders", {{"user_id", "local-default"}, {"event_id", e["id"]}})[0];
  expect_on_time({{"auto-rem-" + e["id"].get<std::string>(), r["trigger_at"]}});
  // The notification names the event as it now reads, and its start in this process's zone.
  ASSERT_EQ(platform_.notifications().size(), 1u);
  const auto local = clock::local_zone()->to_local(std::chrono::floor<std::chrono::minutes>(instant(e["start_at"])));
  EXPECT_EQ(platform_.notifications()[0].first, "定时提醒");
  const std::string body = platform_.notifications()[0].second;
  EXPECT_TRUE(body.starts_with("周会（改） · ") && body.ends_with(" " + date::format("%H:%M", local))) << body;
  ok("update_event", {{"input", {{"id", e["id"]}, {"location", "会议室"}}}});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fired().size(), 1u);
}

TEST_F(Timers, ChoosingNoReminderDisarmsTheEventsReminder) {
  Json e = ok("create_event", {{"input",
                                {{"user_id", "local-default"},
                                 {"title", "周会"},
                                 {"type", "会议"},
                                 {"start_at", at(61200ms)},
                                 {"reminder_lead_minutes", 1}}}});
  // The edit form's "不提醒" sends the lead as null.
  Json saved = ok("update_event", {{"input", {{"id", e["id"]}, {"reminder_lead_minutes", nullptr}}}});
  EXPECT_TRUE(saved["reminder_lead_minutes"].is_null());
  EXPECT_TRUE(ok("list_reminders", {{"user_id", "local-default"}, {"event_id", e["id"]}}).empty());
  // The timer armed by the create wakes and finds nothing due.
  std::this_thread::sleep_for(2000ms);
  EXPECT_TRUE(fired().empty());
  EXPECT_TRUE(platform_.notifications().empty());
}

TEST_F(Timers, RestartCatchUpFiresWhatFellDueOnce) {
  fixture::exec(db_->unlocked_connection(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, dispatched, dismissed, created_at) VALUES "
                "('missed', 'local-default', '2020-01-01T08:00:00+08:00', 'time', 0, 0, 'x'),"
                "('done', 'local-default', '2020-01-01T00:00:00.000Z', 'time', 1, 0, 'x'),"
                "('closed', 'local-default', '2020-01-01T00:00:00.000Z', 'time', 0, 1, 'x')");
  const std::string later = at(1500ms);
  fixture::exec(db_->unlocked_connection(),
                "INSERT INTO Reminder (id, user_id, trigger_at, kind, created_at) VALUES ('later', 'local-default', '" +
                    later + "', 'cadence', 'x')");
  auto start = std::chrono::system_clock::now();
  EXPECT_EQ(reminder_timers::catch_up_notifications(state_), 2u);
  std::this_thread::sleep_for(2500ms);
  auto f = fired();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].reminder["id"], "missed");
  EXPECT_LE(f[0].when, start + 1s);
  EXPECT_GE(f[1].when, instant(later));
  EXPECT_LE(f[1].when, instant(later) + 1s);
  // A second start arms nothing that already fired.
  EXPECT_EQ(reminder_timers::catch_up_notifications(state_), 0u);
}

TEST_F(Timers, KeepInTouchWritesWhileRunningAreArmed) {
  const HookRow* catch_up = nullptr;
  for (const HookRow* r : HookTable::global().of(HookPhase::ReminderCatchUp))
    if (r->name == "reminder_catch_up") catch_up = r;
  ASSERT_TRUE(catch_up);
  HookContext ctx(state_);
  ASSERT_TRUE(catch_up->fn(ctx).ok());
  Json c = ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "老友"}}}});
  // Last met a day ago less 1.5 s; giving a cadence of one day makes the reminder fall due in 1.5 s.
  auto s = db_->unlocked_connection().execute("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2",
                                              at(1500ms - 24h), c["id"].get<std::string>());
  ASSERT_TRUE(s.ok());
  ok("update_contact", {{"input", {{"id", c["id"]}, {"keep_in_touch_cadence_days", 1}}}});
  Json kit = ok("list_reminders", {{"user_id", "local-default"}, {"contact_id", c["id"]}})[0];
  EXPECT_EQ(kit["kind"], "keep_in_touch");
  std::this_thread::sleep_for(2800ms);
  expect_on_time({{kit["id"], kit["trigger_at"]}});
  EXPECT_EQ(platform_.notifications().at(0).second, "老友 · 定时提醒");
}

}  // namespace
