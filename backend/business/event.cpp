/*
 * Maps, lists and writes rows of the Event table. Reads of a whole event start from kSelect and
 * end in map_event_row, which takes the columns by position, so select list and mapper form one
 * contract. Insert and update share one path: times are put in UTC form and the lead is checked
 * first, then a write scope opens, the row is written, participants are set, the row is read back,
 * the reminder is synced and the scope commits. The soft delete marks the event and its reminders
 * directly, without reading anything back.
 */
#include "business/event.h"

#include "business/archive.h"
#include "business/participant.h"
#include "business/reminder.h"
#include "business/time_text.h"
#include "core/clock.h"
#include "core/ids.h"
#include "core/partial_update.h"
#include "core/sql_rows.h"

namespace lumaret::event {

// The order is fixed by map_event_row, which reads these as columns 0 to 15. A column added in the
// middle shifts every later index there.
const char* const kColumns =
    "Event.id, Event.user_id, Event.title, Event.event_type, Event.start_at, Event.end_at, Event.location, "
    "Event.contact_id, Event.project_id, Event.reminder_lead_minutes, Event.archived_at, Event.created_at, "
    "Event.updated_at, Event.deleted_at, c.nickname AS contact_nickname, p.title AS project_title";
// Left joins keep an event that has no contact or project. The user_id match leaves the joined
// name NULL when the id belongs to another user. The leading space matters twice: it separates the
// text from "FROM Event", and query_events searches for that name followed by a space.
const char* const kJoins =
    " LEFT JOIN \"Contact\" c ON c.id = Event.contact_id AND c.user_id = Event.user_id"
    " LEFT JOIN \"Project\" p ON p.id = Event.project_id AND p.user_id = Event.user_id";

namespace {

const std::string kSelect = std::string("SELECT ") + kColumns + " FROM Event" + kJoins;

// With live_only false a soft-deleted event is found too, which the writes below use to read back
// whatever row they touched.
Result<Event> read_by_id(sql::Connection& conn, const std::string& id, bool live_only) {
  LUMARET_ASSIGN(auto st,
                 conn.cached(kSelect + " WHERE Event.id = ?1" + (live_only ? " AND Event.deleted_at IS NULL" : "")));
  st->bind(1, id);
  return query_event_row(*st);
}

using time_text::utc;

// A filter bound compared with stored starts: its UTC form when it is a time, else as given.
std::string bound(const std::string& text) {
  // Starts are compared as text in SQL, so a bound has to be in the same form as the stored values
  // to sort correctly against them.
  auto t = clock::parse(text);
  return t ? clock::format_utc(*t) : text;
}

// A lead that cannot give a reminder time for a readable start is refused up front, so it never
// reaches the table.
Status check_lead(const std::string& start_at, std::optional<int64_t> lead) {
  // An absent, zero or negative lead passes without a check, and so does a start that cannot be
  // parsed; what becomes of the reminder then is left to sync_reminder.
  if (!lead || *lead <= 0 || !clock::parse(start_at)) return {};
  auto t = reminder::event_trigger_at(start_at, *lead);
  if (!t.ok()) return t.error();
  return {};
}

// The reminder follows the event inside the event's transaction: an event is stored with the
// reminder it answers for, or not at all.
Status sync_reminder(sql::Connection& conn, const Event& e) {
  // A start an older release stored that is no time gives no trigger: an edit of anything else
  // leaves the event's reminders as they are.
  if (e.reminder_lead_minutes && *e.reminder_lead_minutes >= 0 && !e.deleted_at && !clock::parse(e.start_at)) return {};
  // An event with no lead, a negative lead or a deletion mark gets here even when its start is
  // unreadable. The sync's own result is dropped and only its failure is passed on.
  auto r = reminder::sync_event_time_reminder(conn, e);
  if (!r.ok()) return r.error();
  return {};
}

Status archive_transition(sql::Connection& conn, const Event& e) {
  // Needs archived_at to be set, which the caller has tested. The event's end wins when it has
  // one: an event ending at 10:00 and archived at 18:00 is logged as occurring at 10:00, and
  // without an end as occurring at 18:00.
  const std::string occurred = e.end_at && !e.end_at->empty() ? *e.end_at : *e.archived_at;
  return archive::log_archive_interaction(conn, {.kind = "event",
                                                 .record_id = e.id,
                                                 .user_id = e.user_id,
                                                 .contact_id = e.contact_id,
                                                 .occurred_at = occurred,
                                                 .summary = e.title});
}

}  // namespace

Result<Event> map_event_row(const sql::Statement& st) {
  Event r;
  LUMARET_ASSIGN(r.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(r.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(r.title, sql::req_text(st, 2));
  LUMARET_ASSIGN(r.type, sql::req_text(st, 3));
  LUMARET_ASSIGN(r.start_at, sql::req_text(st, 4));
  LUMARET_ASSIGN(r.end_at, sql::opt_text(st, 5));
  LUMARET_ASSIGN(r.location, sql::opt_text(st, 6));
  LUMARET_ASSIGN(r.contact_id, sql::opt_text(st, 7));
  LUMARET_ASSIGN(r.project_id, sql::opt_text(st, 8));
  LUMARET_ASSIGN(r.reminder_lead_minutes, sql::opt_int(st, 9));
  LUMARET_ASSIGN(r.archived_at, sql::opt_text(st, 10));
  LUMARET_ASSIGN(r.created_at, sql::req_text(st, 11));
  LUMARET_ASSIGN(r.updated_at, sql::req_text(st, 12));
  // Assigned without an error path, unlike the other columns, so an odd value here cannot make the
  // whole row fail.
  r.deleted_at = sql::lenient_text(st, 13);
  LUMARET_ASSIGN(r.contact_nickname, sql::opt_text(st, 14));
  LUMARET_ASSIGN(r.project_title, sql::opt_text(st, 15));
  return r;
}

Result<Event> query_event_row(sql::Statement& st) { return sql::first_row(st, map_event_row); }

Result<std::vector<Event>> collect_event_rows(sql::Statement& st) { return sql::collect_lenient(st, map_event_row); }

Result<std::optional<std::string>> read_event_archived_at(sql::Connection& conn, const std::string& id) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT archived_at FROM Event WHERE id = ?1"));
  st->bind(1, id);
  LUMARET_ASSIGN(bool row, st->step());
  // A missing event is an error, while an event that was never archived is a success holding an
  // empty optional.
  if (!row) return sql::no_rows();
  return sql::opt_text(*st, 0);
}

Result<Event> find_event(sql::Connection& conn, const std::string& id) { return read_by_id(conn, id, true); }

Result<std::vector<Event>> query_events(sql::Connection& conn, const std::string& user_id, const EventFilter& f) {
  const archive::ListFilter archived = archive::read_list_filter(f.archived);
  // Concerns the archive state only; deleted events are left out below for every filter.
  const bool live_only = archived == archive::ListFilter::unarchived;
  std::string sql = kSelect;
  // The 12 characters replaced are " FROM Event " with both spaces. SQLite refuses to prepare a
  // statement whose INDEXED BY index is missing or unusable, so the index and the conditions added
  // below have to change together.
  if (live_only && !f.contact_id && !f.project_id) {
    // The calendar's own list: the live events' index gives them in start order.
    sql.replace(sql.find(" FROM Event "), 12, " FROM Event INDEXED BY Event_user_id_start_at_live_idx ");
  }
  sql += " WHERE Event.user_id = ?1";
  std::vector<std::string> params{user_id};
  const std::pair<const char*, std::optional<std::string>> filters[] = {
      {" AND Event.contact_id = ?", f.contact_id},
      {" AND Event.project_id = ?", f.project_id},
      {" AND Event.start_at >= ?", f.start_after ? std::optional(bound(*f.start_after)) : std::nullopt},
      {" AND Event.start_at <= ?", f.start_before ? std::optional(bound(*f.start_before)) : std::nullopt}};
  // Placeholders are numbered as values are pushed, with the user id as ?1. With only a project
  // and start_before given, the project becomes ?2, start_before ?3 and the limit ?4.
  for (const auto& [clause, value] : filters) {
    if (!value) continue;
    params.push_back(*value);
    sql += clause + std::to_string(params.size());
  }
  // The condition must bring no placeholder of its own, since the limit's number is counted from
  // params alone.
  sql += archive::list_condition(archived, "Event.archived_at", /*plain_unarchived_test=*/true);
  sql += " AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?" + std::to_string(params.size() + 1);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  int i = 1;
  for (const auto& p : params) st->bind(i++, p);
  // After the loop i equals params.size() + 1, the number given to the limit above.
  st->bind(i, f.limit.value_or(100));
  return collect_event_rows(*st);
}

Result<std::vector<Event>> query_upcoming_events(sql::Connection& conn, const std::string& user_id,
                                                 std::optional<int64_t> limit) {
  LUMARET_ASSIGN(auto st,
                 conn.cached(kSelect + " WHERE Event.user_id = ?1 AND Event.start_at >= ?2 AND Event.archived_at IS "
                                       "NULL AND Event.deleted_at IS NULL ORDER BY Event.start_at ASC LIMIT ?3"));
  // Only the start is compared with the current time, so an event that began at 09:00 and runs
  // until 11:00 is no longer listed at 10:00.
  st->bind_all(user_id, clock::now_text(), limit.value_or(5));
  return collect_event_rows(*st);
}

Result<Event> insert_event(sql::Connection& conn, const CreateEventInput& in) {
  LUMARET_ASSIGN(std::string start, utc(in.start_at));
  LUMARET_ASSIGN(auto end, utc(in.end_at));
  LUMARET_TRY(check_lead(start, in.reminder_lead_minutes));
  const std::string id = new_uuid();
  const std::string now = clock::now_text();
  // Everything that can refuse the input by itself has run by now. From here on an early return
  // leaves the scope uncommitted.
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(conn.execute(
      "INSERT INTO Event (id, user_id, title, event_type, start_at, end_at, location, contact_id, project_id, "
      "reminder_lead_minutes, archived_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, ?11, ?11)",
      id, in.user_id, in.title, in.type, start, end, in.location, in.contact_id, in.project_id,
      in.reminder_lead_minutes, now));
  // Runs before the read-back because setting participants can change the event's contact. An
  // empty list counts as none given and leaves contact_id as inserted.
  if (in.participant_contact_ids && !in.participant_contact_ids->empty())
    LUMARET_TRY(participant::set_participants(conn, id, in.user_id, *in.participant_contact_ids));
  // Reading the row again fills the joined nickname and project title, and gives the reminder sync
  // the values as stored.
  LUMARET_ASSIGN(Event e, read_by_id(conn, id, false));
  LUMARET_TRY(sync_reminder(conn, e));
  LUMARET_TRY(scope.commit());
  return e;
}

Status soft_delete_event(sql::Connection& conn, const std::string& id) {
  const std::string now = clock::now_text();
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  // The deleted_at test keeps the first deletion time when the call is repeated. An unknown id
  // changes no row and is still a success.
  LUMARET_TRY(
      conn.execute("UPDATE Event SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2 AND deleted_at IS NULL", now, id));
  // Covers every live reminder of the event, not just the one derived from its lead, and stamps
  // them with the same time as the event.
  LUMARET_TRY(conn.execute(
      "UPDATE Reminder SET deleted_at = ?1, updated_at = ?1 WHERE event_id = ?2 AND deleted_at IS NULL", now, id));
  return scope.commit();
}

Result<Event> update_event_fields(sql::Connection& conn, const UpdateEventInput& in) {
  LUMARET_ASSIGN(auto start, utc(in.start_at));
  LUMARET_ASSIGN(auto end, utc(in.end_at));
  LUMARET_ASSIGN(auto archived, utc(in.archived_at));
  const std::string now = clock::now_text();

  // A failed read is not returned here; it only switches off the steps that need the stored row.
  // An unknown id fails at the read-back further down.
  auto prior = read_by_id(conn, in.id, false);
  if (prior.ok()) {
    // Checks the pair the row will hold after the update, mixing given and stored values: if only
    // the start changes, the new start is tested with the stored lead. A lead given as empty
    // counts as empty and does not fall back to the stored one.
    LUMARET_TRY(check_lead(start.value_or(prior->start_at), in.reminder_lead_minutes ? in.reminder_lead_minutes.stored()
                                                                                     : prior->reminder_lead_minutes));
  } else if (start) {
    LUMARET_TRY(check_lead(*start, in.reminder_lead_minutes.stored()));
  }
  // Has to be read before the update overwrites it. Taking one column alone, it also works for a
  // row the full mapping rejects.
  auto before = read_event_archived_at(conn, in.id);
  const bool was_archived = before.ok() && *before && !(*before)->empty();

  sql::PartialUpdate update("Event");
  update.set_given("title", in.title);
  update.set_given("event_type", in.type);
  update.set_given("start_at", start);
  update.set_given("end_at", end);
  update.set_given("location", in.location);
  update.set_given("contact_id", in.contact_id);
  update.set_given("project_id", in.project_id);
  // An emptied lead is "不提醒": the reminder sync below then removes the time reminder.
  update.set_given("reminder_lead_minutes", in.reminder_lead_minutes);
  update.set_given("archived_at", archived);
  // Set whatever the input holds, so the statement has a column to write even when no field is
  // given.
  update.set("updated_at", now);

  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  LUMARET_TRY(update.run(conn, in.id));
  // The contact mirrors the earliest participant: an event whose contact is emptied has none left.
  if (in.contact_id.clears() && prior.ok())
    LUMARET_TRY(participant::remove_all_participants(conn, in.id, prior->user_id));
  // The participants chosen in the form replace the event's; the contact then follows the first.
  if (in.participant_contact_ids && prior.ok())
    LUMARET_TRY(participant::set_participants(conn, in.id, prior->user_id, *in.participant_contact_ids));
  LUMARET_ASSIGN(Event e, read_by_id(conn, in.id, false));
  // Logs only the step from unarchived to archived: a new archived_at on an event already archived
  // adds nothing. It follows the participant changes so that the logged contact is the current
  // one.
  if (e.archived_at && !e.archived_at->empty() && !was_archived) LUMARET_TRY(archive_transition(conn, e));
  LUMARET_TRY(sync_reminder(conn, e));
  LUMARET_TRY(scope.commit());
  return e;
}

}  // namespace lumaret::event
