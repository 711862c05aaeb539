#pragma once
// Actions (to-dos): row mapping, lookup, the filtered list and the writes behind the action
// commands. The move of an action into the archive logs an interaction of source "archive" with
// copies of the action's note links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/action.h"
#include "records.h"

namespace lumaret::action {

// Every action read is "SELECT {kColumns} FROM Action{kJoins}": the columns, the two display
// columns and the joins that fill them.
extern const char* const kColumns;
extern const char* const kJoins;

Result<Action> map_action_row(const sql::Statement& st);
Result<Action> query_action_row(sql::Statement& st);
Result<std::vector<Action>> collect_action_rows(sql::Statement& st);

struct PriorState {
  std::optional<std::string> contact_id{};
  std::optional<std::string> archived_at{};
  std::string user_id;
};
Result<PriorState> read_action_prior_state(sql::Connection& conn, const std::string& id);

Result<Action> find_action(sql::Connection& conn, const std::string& id);

struct ActionFilter {
  std::optional<std::string> status{};
  std::optional<std::string> contact_id{};
  std::optional<std::string> project_id{};
  std::optional<std::string> archived{};
  std::optional<int64_t> limit{};  // 100 when not given; negative lists all
};
// Undated first, then by due time; ties by priority, highest first.
Result<std::vector<Action>> query_actions(sql::Connection& conn, const std::string& user_id, const ActionFilter& f);

// A due time is stored in the program's UTC form; one that is not a date and time is refused.
Result<Action> insert_action(sql::Connection& conn, const CreateActionInput& in);
Status soft_delete_action(sql::Connection& conn, const std::string& id);
Result<Action> update_action_fields(sql::Connection& conn, const UpdateActionInput& in);

}  // namespace lumaret::action
