#pragma once
// The archive: the sweep that archives finished work on its own (done actions and past events
// after a day, projects in a terminal stage after a week), and the way back out of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::archive {

// Which rows a list of an archivable kind shows, from its "archived" filter: "all" shows archived
// and unarchived rows, "1" or "true" archived ones only; any other text, or none, unarchived ones.
enum class ListFilter { unarchived, archived, all };
ListFilter read_list_filter(const std::optional<std::string>& archived);
// The list query's condition on `column` (" AND {column} IS [NOT] NULL"), empty for all. With
// `plain_unarchived_test` false the unarchived test is written "+{column} IS NULL", which keeps the
// planner off the archived_at index: nearly every row is unarchived, so that index narrows nothing.
// A query that reads a partial index of the live rows needs the plain test, or the index is unusable.
std::string list_condition(ListFilter filter, std::string_view column, bool plain_unarchived_test = false);

struct SweepProjectRow {
  std::string id, template_, stage, updated_at;
};
// Unarchived projects of every user; a row whose four columns are not all text is left out.
// A failing step fails the sweep.
Result<std::vector<SweepProjectRow>> collect_sweep_project_rows(sql::Statement& st);

// Archives over every user's rows (soft-deleted included) in one transaction; answers how many.
Result<uint64_t> sweep(sql::Connection& conn, clock::TimePoint now);

struct Counts {
  int64_t action = 0, event = 0, project = 0;
};
// The user's live archived rows per kind.
Result<Counts> counts(sql::Connection& conn, const std::string& user_id);
// The same, for rows archived at or after `since` (compared as instants).
Result<Counts> counts_since(sql::Connection& conn, const std::string& user_id, clock::TimePoint since);

// What an action or an event that becomes archived leaves in its contact's history.
struct ArchiveLog {
  std::string_view kind;  // "action" or "event": the record's column and the type of its note links
  std::string record_id;
  std::string user_id;
  std::optional<std::string> contact_id;
  std::string occurred_at;
  std::string summary;
};
// Writes the interaction of source "archive" for the record and contact and gives it the record's
// note links. A record and contact logged before (archived, taken out, archived again) keep their
// one interaction: nothing new is written, and a live one gains the record's newer note links.
Status log_archive_interaction(sql::Connection& conn, const ArchiveLog& log);

// The table of an archivable kind ("action", "event", "project"), or an error naming the kind.
Result<std::string_view> table_of(std::string_view entity);
// Clears archived_at of one live row of the user; a row that is not there is "Query returned no rows".
Status unarchive_one(sql::Connection& conn, const std::string& user_id, std::string_view entity, const std::string& id);
// Clears archived_at of every live archived row of the user; answers how many.
Result<int64_t> bulk_unarchive(sql::Connection& conn, const std::string& user_id, std::string_view entity);

}  // namespace lumaret::archive
