/*
 * Stores reminders, keeps an event's automatic reminder in step with its start and lead time, and
 * hands out the ones that are due. A reminder waits while it is not dispatched, dismissed or
 * deleted; claim_due_reminders ends that state in the same transaction that selects it, and the
 * notification text can then be built from the returned row. SQL compares trigger times as text,
 * while the final decision on what is due compares instants. For that reason triggers are
 * converted to the UTC form on writing, and normalize_waiting_triggers rewrites waiting rows that
 * hold another form.
 */
#include "business/reminder.h"
#include "core/sql_rows.h"

#include <chrono>

#include <date/tz.h>

#include <nlohmann/json.hpp>

#include "business/event.h"
#include "business/interaction.h"
#include "business/time_text.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/partial_update.h"

namespace lumaret::reminder {

// The names carry their table because the joined Contact has an id and a user_id as well.
// map_reminder_row reads them by position, 0 to 11.
const char* const kColumns =
    "Reminder.id, Reminder.user_id, Reminder.contact_id, Reminder.event_id, Reminder.trigger_at, Reminder.kind, "
    "Reminder.dispatched, Reminder.dismissed, Reminder.invitation_token, Reminder.created_at, Reminder.deleted_at, "
    "c.nickname AS contact_nickname";
// The user_id condition keeps a contact of another user from lending its nickname. A reminder
// without a contact still comes back, with a NULL nickname.
const char* const kJoin = " LEFT JOIN \"Contact\" c ON c.id = Reminder.contact_id AND c.user_id = Reminder.user_id";

namespace {
const std::string kSelect = std::string("SELECT ") + kColumns + " FROM Reminder" + kJoin;
// The waiting reminders through their own index; the planner would otherwise walk the index of
// deleted_at, which every live reminder shares.
const std::string kSelectWaiting =
    std::string("SELECT ") + kColumns + " FROM Reminder INDEXED BY Reminder_waiting_trigger_at_idx" + kJoin;
// SQLite refuses to prepare a statement whose INDEXED BY index is missing or cannot serve it, so
// these conditions and the index named above must change together.
const char* const kWaiting = "Reminder.dismissed = 0 AND Reminder.dispatched = 0 AND Reminder.deleted_at IS NULL";
// Every trigger the program writes is in its UTC form, where text order is time order.
const char* const kByInstant = " ORDER BY Reminder.trigger_at ASC";
// No offset reaches further than 14 hours: a trigger written with one (by an older version or
// another device) sorts within that distance of its instant.
constexpr auto kWidestOffset = std::chrono::hours(14);
const char* const kCanonical =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z";

// Any integer but 0 counts as true; NULL or text fails the row.
Result<bool> flag(const sql::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_INTEGER) return make_error(ErrorKind::failed, st.column_type_error(col));
  return st.int64(col) != 0;
}

// There is no condition on deleted_at, so a deleted reminder is found too;
// sync_event_time_reminder checks the mark itself.
Result<Reminder> read_by_id(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelect + " WHERE Reminder.id = ?1"));
  st->bind(1, id);
  return query_reminder_row(*st);
}
}  // namespace

// The id follows from the event's id, so an event has at most one automatic reminder and a
// repeated sync finds the same row.
std::string auto_reminder_id(const std::string& event_id) { return "auto-rem-" + event_id; }

Result<Reminder> map_reminder_row(const sql::Statement& st) {
  Reminder r;
  LUMARET_ASSIGN(std::string kind, sql::req_text(st, 5));
  auto k = reminder_kind_from_text(kind);
  if (!k) return make_error(ErrorKind::failed, "invalid ReminderKind: " + clip_quoted(kind));
  r.kind = *k;
  LUMARET_ASSIGN(r.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(r.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(r.contact_id, sql::opt_text(st, 2));
  LUMARET_ASSIGN(r.event_id, sql::opt_text(st, 3));
  LUMARET_ASSIGN(r.trigger_at, sql::req_text(st, 4));
  LUMARET_ASSIGN(r.dispatched, flag(st, 6));
  LUMARET_ASSIGN(r.dismissed, flag(st, 7));
  LUMARET_ASSIGN(r.invitation_token, sql::opt_text(st, 8));
  LUMARET_ASSIGN(r.created_at, sql::req_text(st, 9));
  r.deleted_at = sql::lenient_text(st, 10);
  LUMARET_ASSIGN(r.contact_nickname, sql::opt_text(st, 11));
  return r;
}

Result<Reminder> query_reminder_row(sql::Statement& st) { return sql::first_row(st, map_reminder_row); }

Result<std::vector<Reminder>> collect_reminder_rows(sql::Statement& st) {
  return sql::collect_lenient(st, map_reminder_row);
}

Result<std::string> event_trigger_at(const std::string& start_at, int64_t lead_minutes) {
  auto start = clock::parse(start_at);
  if (!start) return make_error(ErrorKind::invalid_input, time_text::invalid(start_at));
  LUMARET_ASSIGN(auto due, reminder_due_at(*start, lead_minutes));
  // Only years 0000-9999 have the program's text form, in which text order is time order.
  constexpr int64_t kFirstMs = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z
  constexpr int64_t kLastMs = 253'402'300'799'999;   // 9999-12-31T23:59:59.999Z
  const int64_t ms = due.time_since_epoch().count();
  // Beyond these bounds text order fails: the year 10000 would sort before 9999, and the
  // comparisons in SQL would misplace it. Both ends are themselves accepted.
  if (ms < kFirstMs || ms > kLastMs)
    return make_error(ErrorKind::invalid_input,
                      "reminder_lead_minutes " + std::to_string(lead_minutes) + " is out of range");
  return clock::format_utc(due);
}

Result<Reminder> find_reminder(sql::Connection& conn, const std::string& id) { return read_by_id(conn, id); }

// Each filter given takes the next parameter number. With only an event_id, the user is ?1, the
// event ?2 and the limit ?3. Dismissed reminders are left out unless asked for, but dispatched
// ones are listed either way.
Result<std::vector<Reminder>> query_reminders(sql::Connection& conn, const std::string& user_id,
                                              const std::optional<std::string>& contact_id,
                                              const std::optional<std::string>& event_id,
                                              std::optional<bool> include_dismissed, std::optional<int64_t> limit,
                                              const std::optional<std::string>& kind) {
  std::string sql = kSelect + " WHERE Reminder.user_id = ?1";
  std::vector<std::string> params{user_id};
  if (kind) {
    params.push_back(*kind);
    sql += " AND Reminder.kind = ?" + std::to_string(params.size());
  }
  if (contact_id) {
    params.push_back(*contact_id);
    sql += " AND Reminder.contact_id = ?" + std::to_string(params.size());
  }
  if (event_id) {
    params.push_back(*event_id);
    sql += " AND Reminder.event_id = ?" + std::to_string(params.size());
  }
  if (!include_dismissed.value_or(false)) sql += " AND Reminder.dismissed = 0";
  // The unary plus keeps SQLite from choosing the index on deleted_at here.
  sql += std::string(" AND +Reminder.deleted_at IS NULL") + kByInstant + " LIMIT ?" + std::to_string(params.size() + 1);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  int i = 1;
  for (const auto& p : params) st->bind(i++, p);
  st->bind(i, limit.value_or(100));
  return collect_reminder_rows(*st);
}

// A new reminder is neither dispatched nor dismissed, so it waits from the start. Its kind is time
// unless the input names another.
Result<Reminder> insert_reminder(sql::Connection& conn, const CreateReminderInput& in) {
  LUMARET_ASSIGN(std::string trigger, time_text::utc(in.trigger_at));
  const std::string id = new_uuid();
  LUMARET_TRY(conn.execute(
      "INSERT INTO Reminder (id, user_id, contact_id, event_id, trigger_at, kind, dispatched, dismissed, "
      "invitation_token, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8, ?8)",
      id, in.user_id, in.contact_id, in.event_id, trigger,
      std::string(reminder_kind_text(in.kind.value_or(ReminderKind::time))), in.invitation_token, clock::now_text()));
  return read_by_id(conn, id);
}

// Moving trigger_at does not clear dispatched: a reminder that has already fired waits again only
// if the input also sets dispatched to false.
Result<Reminder> update_reminder_fields(sql::Connection& conn, const UpdateReminderInput& in) {
  LUMARET_ASSIGN(std::optional<std::string> trigger, time_text::utc(in.trigger_at));
  sql::PartialUpdate update("Reminder");
  update.set_given("trigger_at", trigger);
  if (in.kind) update.set("kind", reminder_kind_text(*in.kind));
  update.set_given("dispatched", in.dispatched);
  update.set_given("dismissed", in.dismissed);
  // An update that names no field stays the error it always was; a real one is stamped.
  if (!update.empty()) update.set("updated_at", clock::now_text());
  LUMARET_TRY(update.run(conn, in.id));
  return read_by_id(conn, in.id);
}

// A second delete matches no row and still succeeds, so the first deleted_at is kept.
Status soft_delete_reminder(sql::Connection& conn, const std::string& id) {
  return conn.execute("UPDATE Reminder SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                      clock::now_text(), id);
}

Status dismiss_reminder(sql::Connection& conn, const std::string& id) {
  return conn.execute("UPDATE Reminder SET dismissed = 1, updated_at = ?2 WHERE id = ?1", id, clock::now_text());
}

Result<std::vector<Reminder>> list_pending_reminders(sql::Connection& conn) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelectWaiting + " WHERE " + kWaiting + kByInstant));
  return collect_reminder_rows(*st);
}

// Brings waiting triggers into the UTC form and returns how many were rewritten; 09:30:00+08:00
// becomes 01:30:00.000Z. A trigger that cannot be parsed is left as it is and is looked at again
// on the next call.
Result<int64_t> normalize_waiting_triggers(sql::Connection& conn) {
  // The changes are collected first, since writing trigger_at in the middle of the query could
  // make SQLite skip a moved row or visit it again.
  std::vector<std::pair<std::string, std::string>> fixes;
  {
    LUMARET_ASSIGN(auto st, conn.cached(std::string("SELECT id, trigger_at FROM Reminder INDEXED BY "
                                                    "Reminder_waiting_trigger_at_idx WHERE ") +
                                        kWaiting + " AND Reminder.trigger_at NOT GLOB '" + kCanonical + "'"));
    for (;;) {
      LUMARET_ASSIGN(bool row, st->step());
      if (!row) break;
      auto at = clock::parse(st->text(1));
      if (at) fixes.emplace_back(st->text(0), clock::format_utc(*at));
    }
  }
  // With nothing to rewrite, no write scope is opened.
  if (fixes.empty()) return int64_t{0};
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  for (const auto& [id, text] : fixes)
    LUMARET_TRY(conn.execute("UPDATE Reminder SET trigger_at = ?1, updated_at = ?3 WHERE id = ?2", text, id,
                             clock::now_text()));
  LUMARET_TRY(scope.commit());
  return static_cast<int64_t>(fixes.size());
}

// Selects the due reminders and marks them dispatched in one scope, so a later claim does not
// return them again. One `now` serves for the selection and for updated_at.
Result<std::vector<Reminder>> claim_due_reminders(sql::Connection& conn) {
  const auto now = clock::now();
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  std::vector<Reminder> due;
  {
    // The waiting reminders' index gives the candidates by text; their instants decide.
    LUMARET_ASSIGN(auto st, conn.cached(kSelectWaiting + " WHERE " + kWaiting + " AND Reminder.trigger_at <= ?1"));
    // The bound is widened because text with an offset can sort after its instant. At 12:00Z the
    // bound is 02:00Z the next day: 19:30+08:00 sorts after 12:00 but is 11:30Z, so it must be
    // among the candidates.
    st->bind(1, clock::format_utc(now + kWidestOffset));
    LUMARET_ASSIGN(auto candidates, collect_reminder_rows(*st));
    for (auto& r : candidates) {
      auto at = clock::parse(r.trigger_at);
      // Drops candidates whose instant is still ahead, such as 13:00Z at 12:00Z, and triggers that
      // cannot be parsed.
      if (at && *at <= now) due.push_back(std::move(r));
    }
  }
  if (!due.empty()) {
    // One statement for the whole claim: the ids travel as one JSON array.
    std::string ids = "[";
    // The opening bracket alone has length 1, so the comma starts with the second id: a and b give
    // ["a","b"]. A claim of any size thus needs just one bound list and the same statement text.
    for (const auto& r : due) ids += (ids.size() > 1 ? "," : "") + nlohmann::json(r.id).dump();
    ids += "]";
    LUMARET_TRY(conn.execute(
        "UPDATE Reminder SET dispatched = 1, updated_at = ?2 WHERE id IN (SELECT value FROM json_each(?1))", ids,
        clock::format_utc(now)));
  }
  // Marked all together or not at all: a failed claim leaves nothing dispatched without firing.
  LUMARET_TRY(scope.commit());
  // These were read before the UPDATE, so their dispatched field is still false.
  return due;
}

// Brings the event's automatic reminder in line with its start and lead, and returns it if it
// still waits. An unchanged one is kept with its flags, so saving the event for another reason
// does not make it fire again. A new trigger time replaces the row with both flags at 0, so it can
// fire once more. Without a trigger the event's time reminders are retired; reminders of other
// kinds are not touched.
Result<std::optional<Reminder>> sync_event_time_reminder(sql::Connection& conn, const Event& event) {
  const std::string id = auto_reminder_id(event.id);
  std::optional<std::string> trigger;
  // A lead of 0 is the user's "on time": it fires at the start. No lead, or a negative one, means none.
  if (!event.deleted_at && event.reminder_lead_minutes && *event.reminder_lead_minutes >= 0) {
    // An unreadable start or a lead out of range fails here, before any row is changed.
    LUMARET_ASSIGN(trigger, event_trigger_at(event.start_at, *event.reminder_lead_minutes));
  }
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  bool keep = false;
  if (trigger) {
    // The times are compared as text, so a stored trigger in another form counts as changed even
    // when it names the same instant. A missing row simply means there is nothing to keep.
    auto held = read_by_id(conn, id);
    keep = held.ok() && held->kind == ReminderKind::time && held->event_id == event.id &&
           held->user_id == event.user_id && !held->deleted_at && held->trigger_at == *trigger;
  }
  // A reminder that goes is marked deleted, not erased: the mark reaches the other devices, which
  // would otherwise keep notifying.
  const char* const kRetire =
      "UPDATE Reminder SET deleted_at = ?3, updated_at = ?3 WHERE event_id = ?1 AND kind = 'time' AND id <> ?2 AND "
      "deleted_at IS NULL";
  if (!keep) {
    // When there is a trigger, the row with the automatic id is spared here, because the DELETE
    // and INSERT below replace it.
    LUMARET_TRY(conn.execute(kRetire, event.id, trigger ? id : std::string(), clock::now_text()));
    if (trigger) {
      // The id may be held by a row of another event or kind (sync, hand edits); the event's own
      // reminder wins.
      LUMARET_TRY(conn.execute("DELETE FROM Reminder WHERE id = ?1", id));
      LUMARET_TRY(conn.execute(
          "INSERT INTO Reminder (id, user_id, event_id, trigger_at, kind, dispatched, dismissed, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, ?4, 'time', 0, 0, ?5, ?5)",
          id, event.user_id, event.id, *trigger, clock::now_text()));
    }
  } else {
    // Other time reminders of the event (made by hand) still give way to the automatic one.
    LUMARET_TRY(conn.execute(kRetire, event.id, id, clock::now_text()));
  }
  LUMARET_TRY(scope.commit());
  if (!trigger) return std::optional<Reminder>{};
  LUMARET_ASSIGN(Reminder r, read_by_id(conn, id));
  // A kept reminder may have fired or been dismissed already; the caller then gets none, as for an
  // event without a reminder.
  if (r.dispatched || r.dismissed) return std::optional<Reminder>{};
  return std::optional<Reminder>(std::move(r));
}

// The body is the contact's nickname, a dot and the title, or the title alone when there is no
// nickname.
Notification build_reminder_notification(const Reminder& r) {
  Notification n;
  n.title = r.kind == ReminderKind::cadence ? "周期提醒" : "定时提醒";
  n.body = r.contact_nickname ? *r.contact_nickname + " · " + n.title : n.title;
  return n;
}

// Puts the event's title and local start into the body. The general text stays when the event is
// not found or belongs to another user, and the title stands alone without a zone or a readable
// start.
Notification reminder_notification(sql::Connection& conn, const Reminder& r, const date::time_zone* zone) {
  Notification n = build_reminder_notification(r);
  if (!r.event_id) return n;
  auto event = event::find_event(conn, *r.event_id);
  if (!event.ok() || event->user_id != r.user_id) return n;
  n.body = event->title;
  auto start = clock::parse(event->start_at);
  if (start && zone) {
    // The day must be taken after the change to local time: 23:30 UTC is 07:30 of the next day at
    // +08:00. Flooring to minutes drops the seconds instead of rounding them up.
    const auto local = zone->to_local(std::chrono::floor<std::chrono::minutes>(*start));
    const date::year_month_day ymd{std::chrono::floor<date::days>(local)};
    // Month and day are written without leading zeros and the time with them, so month 3, day 7,
    // 9:05 in the morning ends in "/3/7 09:05".
    n.body += " · " + std::to_string(static_cast<int>(ymd.year())) + "/" +
              std::to_string(static_cast<unsigned>(ymd.month())) + "/" +
              std::to_string(static_cast<unsigned>(ymd.day())) + " " + date::format("%H:%M", local);
  }
  return n;
}

}  // namespace lumaret::reminder
