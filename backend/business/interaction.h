#pragma once
// Interactions: logged moments of contact. Logging one moves the contact's last_interaction_at
// forward and re-computes the contact's keep-in-touch reminder in the same transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/interaction.h"
#include "records.h"

namespace lumaret::interaction {

// The thirteen columns every interaction read selects, in the order map_interaction_row reads them,
// and the join that supplies contact_nickname.
extern const char* const kColumns;
extern const char* const kJoin;

Result<Interaction> map_interaction_row(const sql::Statement& st);

Result<Interaction> find_interaction(sql::Connection& conn, const std::string& id);
// A user's live interactions, newest occurred_at first; limit 50 when not given, a negative limit
// lists all.
Result<std::vector<Interaction>> query_interactions(sql::Connection& conn, const std::string& user_id,
                                                    const std::optional<std::string>& contact_id,
                                                    const std::optional<std::string>& action_id,
                                                    const std::optional<std::string>& event_id,
                                                    std::optional<int64_t> limit);
Result<Interaction> insert_interaction(sql::Connection& conn, const CreateInteractionInput& in);
Result<Interaction> update_interaction_fields(sql::Connection& conn, const UpdateInteractionInput& in);
Status soft_delete_interaction(sql::Connection& conn, const std::string& id);

enum class Move { missing, kept, moved };

// Moves the contact's last_interaction_at forward to `when` (UTC text); a contact that already holds
// the same or a later instant keeps it. With `user_id`, a contact of another user counts as missing.
Result<Move> move_last_interaction(sql::Connection& conn, const std::string& contact_id, const std::string& when,
                                   const std::optional<std::string>& user_id = std::nullopt);

}  // namespace lumaret::interaction
