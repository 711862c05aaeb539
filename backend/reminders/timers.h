#pragma once
// Reminder notifications: one timer per armed reminder, set for the reminder's instant on the task
// runtime. A timer carries no reminder: when it wakes it claims whatever is due, shows one desktop
// notification per claimed reminder and sends "lumaret:reminder-fired" with it. Claiming marks the
// reminders dispatched under the Database lock, so every reminder fires once however many timers
// wake together, and a dismissed, deleted or moved reminder is simply not due when an old timer wakes.
//
// The timers sit above business/ (beside the command wrappers that arm them): they take the
// Database lock, run on the task runtime and reach the desktop and the page through the platform
// interface, none of which business code knows. The reminder rules they apply (what is due, the
// claim, the notification's text) stay in business/reminder.
#include <string>

#include "core/result.h"
#include "framework/command.h"
#include "records.h"

namespace lumaret::reminder_timers {

// Arms one timer for the instant trigger_at names (any RFC 3339 offset); a moment already past
// fires at once. Text that is not a time is "trigger_at parse: ...". Without a runtime (tests of
// the commands alone) nothing is armed.
Status schedule_at(AppState& state, const std::string& trigger_at);
// schedule_at for a reminder, dropping its error.
void schedule_reminder_notification(AppState& state, const Reminder& r);
// The timer's body: claim under the lock, then notify and emit without it.
void fire_due_reminders(AppState& state);
// "notification show failed: ..." when the desktop refused it.
Status show_notification(AppState& state, const std::string& title, const std::string& body);
// Arms every reminder still waiting to fire (the start-up catch-up); answers how many.
size_t catch_up_notifications(AppState& state);

}  // namespace lumaret::reminder_timers
