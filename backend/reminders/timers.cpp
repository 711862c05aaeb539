/*
 * Arms timers for reminders and, when one wakes, claims the due reminders, notifies the desktop
 * and emits an event for each. Timers come from three routes: the start-up catch-up, direct calls
 * to schedule_at, and the keep-in-touch callback arm_written, which finds its application through
 * g_state. The start-up hook at the end ties these together, registering ArmingGuard first, then
 * the callback, then running the catch-up.
 */
#include "reminders/timers.h"

#include <asio.hpp>

#include <cstdio>
#include <mutex>

#include "business/keep_in_touch.h"
#include "business/reminder.h"
#include "core/clock.h"
#include "core/err_line.h"
#include "core/error_text.h"
#include "framework/hooks.h"
#include "framework/platform.h"
#include "framework/runtime.h"

namespace lumaret::reminder_timers {

namespace {

// The application whose timers keep-in-touch writes arm. Cleared when that application's runtime
// goes away, so a later write never reaches a finished application.
std::mutex g_mu;
// Guarded by g_mu. While it is null, arm_written does nothing.
AppState* g_state = nullptr;

// Holds g_mu through the whole schedule_at call, so ArmingGuard::shutdown on another thread waits
// until the timer is armed. A trigger that does not parse is dropped silently.
void arm_written(const std::string& trigger_at) {
  std::lock_guard lk(g_mu);
  if (g_state) (void)schedule_at(*g_state, trigger_at);
}

// An asio service, so that its life follows the execution context: the context calls shutdown on
// its services when it is destroyed, which is the moment g_state must stop pointing at this
// application.
class ArmingGuard : public asio::execution_context::service {
 public:
  using key_type = ArmingGuard;
  static asio::execution_context::id id;
  ArmingGuard(asio::execution_context& ctx, AppState* state) : service(ctx), state_(state) {
    std::lock_guard lk(g_mu);
    g_state = state_;
  }

 private:
  void shutdown() override {
    std::lock_guard lk(g_mu);
    // Clears only its own registration. If application B registered after A, A's shutdown finds
    // B's pointer and leaves it.
    if (g_state == state_) g_state = nullptr;
  }
  AppState* state_;
};
asio::execution_context::id ArmingGuard::id;

}  // namespace

Status schedule_at(AppState& state, const std::string& trigger_at) {
  auto at = clock::parse(trigger_at);
  if (!at)
    return make_error(ErrorKind::invalid_input,
                      "trigger_at parse: not an RFC 3339 date and time: " + clip_quoted(trigger_at));
  // Tested after parsing, so malformed text is an error even without a runtime.
  if (!state.runtime) return {};
  // The timer keeps a bare pointer, so the AppState must outlive the timers armed for it.
  AppState* s = &state;
  // The deadline is the instant itself, not a delay rounded to seconds: never early, never a
  // second late.
  state.runtime->run_at(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*at),
                        [s] { fire_due_reminders(*s); });
  return {};
}

void schedule_reminder_notification(AppState& state, const Reminder& r) { (void)schedule_at(state, r.trigger_at); }

Status show_notification(AppState& state, const std::string& title, const std::string& body) {
  if (!state.platform) return make_error(ErrorKind::failed, "notification show failed: no notification facility");
  if (!state.platform->notify(title, body))
    return make_error(ErrorKind::failed, "notification show failed: the desktop refused it");
  return {};
}

void fire_due_reminders(AppState& state) {
  if (!state.db || state.db->poisoned()) return;
  using Fired = std::vector<std::pair<Reminder, reminder::Notification>>;
  // The texts are built inside the callback because they need the connection; the pairs are
  // returned so that notifying happens after the lock is released.
  auto claimed = state.db->with([](sql::Connection& c) -> Result<Fired> {
    LUMARET_ASSIGN(auto due, reminder::claim_due_reminders(c));
    Fired out;
    const date::time_zone* zone = clock::local_zone();
    for (Reminder& r : due) {
      auto n = reminder::reminder_notification(c, r, zone);
      // The text was made from r on the line above; after this move r must not be read.
      out.emplace_back(std::move(r), std::move(n));
    }
    return out;
  });
  if (!claimed.ok()) {
    if (!state.db->poisoned()) err_line("[notification] claim_due_reminders failed: " + claimed.error_text());
    return;
  }
  // These reminders are already claimed, so a failed notification is logged and the loop goes on
  // to the next one.
  for (const auto& [r, n] : *claimed) {
    Status shown = show_notification(state, n.title, n.body);
    if (!shown.ok())
      err_line("[notification] fire failed for reminder " + r.id + ": " + shown.error_text() +
               " (common on Android 13+ when POST_NOTIFICATIONS is not granted)");
    // Sent even when the notification failed, so the page still learns of the reminder.
    if (state.platform) state.platform->emit(kEventReminderFired, to_json(r));
  }
}

size_t catch_up_notifications(AppState& state) {
  if (!state.db || state.db->poisoned()) return 0;
  auto pending = state.db->with([](sql::Connection& c) -> Result<std::vector<Reminder>> {
    // Triggers written in another form by an older version or another device are put in order first.
    auto fixed = reminder::normalize_waiting_triggers(c);
    // A failure here is only logged; the pending list is still read and armed.
    if (!fixed.ok())
      std::fprintf(stderr, "[notification] trigger normalisation failed: %s\n", fixed.error_text().c_str());
    return reminder::list_pending_reminders(c);
  });
  if (!pending.ok()) {
    if (!state.db->poisoned()) err_line("[notification] startup list_pending failed: " + pending.error_text());
    return 0;
  }
  err_line("[notification] catch-up scheduling " + std::to_string(pending->size()) + " reminders");
  for (const Reminder& r : *pending) schedule_reminder_notification(state, r);
  return pending->size();
}

}  // namespace lumaret::reminder_timers

LUMARET_STARTUP_HOOK(ReminderCatchUp, reminder_catch_up) {
  using namespace lumaret;
  AppState& state = ctx.state;
  if (state.runtime) {
    // From now on keep-in-touch reminders written while the app runs are armed as they are written.
    try {
      // If the context already has a guard, make_service throws and the earlier guard stays in
      // place.
      asio::make_service<reminder_timers::ArmingGuard>(state.runtime->io(), &state);
    } catch (const asio::service_already_exists&) {
    }
    // Set before the catch-up, so a reminder written meanwhile is not missed. One armed by both
    // routes still fires once, since the first timer to wake claims it.
    keep_in_touch::on_reminder_written(&reminder_timers::arm_written);
  }
  return static_cast<int64_t>(reminder_timers::catch_up_notifications(state));
}
