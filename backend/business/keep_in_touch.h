#pragma once
// Keep-in-touch reminders: at most one Reminder of kind 'keep_in_touch' per contact, id
// "kit-{contact_id}", due the contact's cadence after its last interaction. The row is derived
// data, rebuilt whenever something may have moved it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::keep_in_touch {

// The contact's own cadence when above 0, else 30 days for "high", 90 for "medium", none otherwise.
std::optional<int64_t> cadence_days(std::string_view importance, std::optional<int64_t> override_days);

// last_interaction_at (RFC 3339, any offset) plus the cadence in whole days, in the program's UTC
// form. nullopt when the text does not parse or the result leaves the years 0000-9999.
std::optional<std::string> trigger_at(std::string_view last_interaction_at, int64_t cadence_days);

std::string reminder_id(std::string_view contact_id);

// Told the trigger_at of every reminder this module writes, so that a running application can arm
// it at once (a tray app left running for weeks must still remind). The business layer knows no
// timers: the application registers the callback at start-up; an empty function unregisters it.
// The callback runs on the writing thread, right after the write, inside the writer's open
// transaction (for the shared connection also under the Database lock): the write may still be
// rolled back, and the callback must not touch the database or take its lock. Registering may
// happen from any thread, while writes go on.
using WrittenFn = std::function<void(const std::string& trigger_at)>;
void on_reminder_written(WrittenFn fn);

// Brings the contact's keep-in-touch reminder in line with its row, inside whatever transaction
// the caller holds. A contact that cannot be read, is soft-deleted or has no cadence loses its
// reminder; an unreadable last_interaction_at changes nothing. A reminder whose trigger_at is
// unchanged is left as it is, so its dismissed/dispatched flags survive the rebuild.
Status reschedule_contact(sql::Connection& conn, const std::string& contact_id);

// The same in a transaction of its own.
Status reschedule_contact_in_tx(sql::Connection& conn, const std::string& contact_id);

// Every contact of the database, in id order of "SELECT id FROM Contact"; answers the number of
// contacts processed. The first failure stops the pass; contacts done before it stay done.
Result<uint64_t> schedule_all(sql::Connection& conn);

}  // namespace lumaret::keep_in_touch
