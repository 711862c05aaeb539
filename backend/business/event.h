#pragma once
// Events: row mapping, lookups and lists, and the writes behind the event commands. Every write
// of an event keeps its "auto-rem-" reminder in step with its start and lead, and the move into
// the archive logs an interaction of source "archive" with copies of the event's note links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/event.h"
#include "records.h"

namespace lumaret::event {

// The event columns with the two display columns, and the joins that fill those two: every event
// read selects these.
extern const char* const kColumns;
extern const char* const kJoins;

Result<Event> map_event_row(const sql::Statement& st);
// One row of a bound statement; no row is "Query returned no rows".
Result<Event> query_event_row(sql::Statement& st);
// Every remaining row; a row that cannot be mapped is left out, a failing step ends the list.
Result<std::vector<Event>> collect_event_rows(sql::Statement& st);
// The stored archived_at (absent when NULL); no row is "Query returned no rows".
Result<std::optional<std::string>> read_event_archived_at(sql::Connection& conn, const std::string& id);

// The live event with this id, archived or not.
Result<Event> find_event(sql::Connection& conn, const std::string& id);

struct EventFilter {
  std::optional<std::string> contact_id{};
  std::optional<std::string> project_id{};
  std::optional<std::string> start_after{};
  std::optional<std::string> start_before{};
  std::optional<std::string> archived{};  // "1"/"true": archived only, "all": both, else unarchived
  std::optional<int64_t> limit{};         // 100 when not given; negative lists all
};
Result<std::vector<Event>> query_events(sql::Connection& conn, const std::string& user_id, const EventFilter& f);
// The user's live, unarchived events starting now or later, earliest first; 5 when no limit.
Result<std::vector<Event>> query_upcoming_events(sql::Connection& conn, const std::string& user_id,
                                                 std::optional<int64_t> limit);

// Times are stored in the program's UTC form; a start or end that is not a date and time, or a
// lead whose reminder time cannot be written, is refused before anything is stored.
Result<Event> insert_event(sql::Connection& conn, const CreateEventInput& in);
Status soft_delete_event(sql::Connection& conn, const std::string& id);
Result<Event> update_event_fields(sql::Connection& conn, const UpdateEventInput& in);

}  // namespace lumaret::event
