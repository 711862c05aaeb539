#pragma once
// Reminders: the rows that fall due at `trigger_at` and become desktop notifications. Every
// trigger_at the program writes is its UTC form, and due-ness compares instants, so a trigger
// written with an offset by an older version or another device still fires at its moment.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/reminder.h"
#include "records.h"

namespace lumaret::reminder {

// The twelve columns every reminder read selects and the join that supplies contact_nickname.
extern const char* const kColumns;
extern const char* const kJoin;

std::string auto_reminder_id(const std::string& event_id);

Result<Reminder> map_reminder_row(const sql::Statement& st);
// One row of a bound statement; no row is "Query returned no rows".
Result<Reminder> query_reminder_row(sql::Statement& st);
// Every remaining row; a row that cannot be mapped is left out, a failing step ends the list.
Result<std::vector<Reminder>> collect_reminder_rows(sql::Statement& st);

// start_at minus the lead in the program's UTC form; a start that is not a date and time, or a
// lead that leaves the years 0000-9999, is refused.
Result<std::string> event_trigger_at(const std::string& start_at, int64_t lead_minutes);

Result<Reminder> find_reminder(sql::Connection& conn, const std::string& id);
// The user's live reminders, earliest first; undismissed only unless include_dismissed; of one kind
// when `kind` is given; limit 100 when not given, a negative limit lists all.
Result<std::vector<Reminder>> query_reminders(sql::Connection& conn, const std::string& user_id,
                                              const std::optional<std::string>& contact_id,
                                              const std::optional<std::string>& event_id,
                                              std::optional<bool> include_dismissed, std::optional<int64_t> limit,
                                              const std::optional<std::string>& kind = std::nullopt);
Result<Reminder> insert_reminder(sql::Connection& conn, const CreateReminderInput& in);
// Assigns the given fields and reads the row back (deleted or not). A kind that is not given
// keeps the stored kind.
Result<Reminder> update_reminder_fields(sql::Connection& conn, const UpdateReminderInput& in);
Status soft_delete_reminder(sql::Connection& conn, const std::string& id);
Status dismiss_reminder(sql::Connection& conn, const std::string& id);

// Every user's reminders still waiting to fire (not dismissed, dispatched or deleted), earliest first.
Result<std::vector<Reminder>> list_pending_reminders(sql::Connection& conn);
// Rewrites the trigger of every waiting reminder stored in another form (an offset, no
// milliseconds) in the program's UTC form, so that lists and claims order them by instant.
// Answers how many were rewritten.
Result<int64_t> normalize_waiting_triggers(sql::Connection& conn);
// Every waiting reminder whose instant is at or before now, marked dispatched in one transaction;
// the records carry the flags as they were read (dispatched false).
Result<std::vector<Reminder>> claim_due_reminders(sql::Connection& conn);

// Brings the event's "auto-rem-" reminder in line with its start and lead. A reminder whose
// instant is unchanged keeps its flags, so editing an event never fires a reminder twice; a moved
// one is written afresh. A deleted event, or one without a positive lead, keeps no time reminder.
// Answers the reminder when one exists afterwards and still waits to fire.
Result<std::optional<Reminder>> sync_event_time_reminder(sql::Connection& conn, const Event& event);

struct Notification {
  std::string title;
  std::string body;
};
// "周期提醒" for cadence, "定时提醒" otherwise; the body is "{nickname} · {title}" or the title.
Notification build_reminder_notification(const Reminder& r);
// What a fired reminder shows. An event's reminder keeps its title and names the event in the
// body: "{event title} · {start}", the start in `zone`'s local time ("2026/12/21 09:00"), or the
// event title alone when the start cannot be read or there is no zone. A reminder of no event, or
// of one that is gone, shows build_reminder_notification's text.
Notification reminder_notification(sql::Connection& conn, const Reminder& r, const date::time_zone* zone);

}  // namespace lumaret::reminder
