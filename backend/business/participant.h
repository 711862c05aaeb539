#pragma once
// Event participants: EntityLink rows (event -> contact, relation "participated") with a role.
// The event's contact_id mirrors its earliest participant, kept in step in the same transaction
// as every add and remove.
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"

namespace lumaret::participant {

// "participant", "organizer", "mentioned", "referred".
bool is_role(const std::string& role);

Result<EntityLink> add_participant(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                                   const std::string& role);
Result<std::vector<EntityLink>> list_participants(sql::Connection& conn, const std::string& event_id,
                                                  const std::string& user_id);
Status set_participant_role(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                            const std::string& role, const std::string& user_id);
// Removing a contact that does not take part is "Query returned no rows".
Status remove_participant(sql::Connection& conn, const std::string& event_id, const std::string& contact_id,
                          const std::string& user_id);
// Removes every participant of the event; its contact is then NULL and the event's updated_at moves.
Status remove_all_participants(sql::Connection& conn, const std::string& event_id, const std::string& user_id);
Status sync_event_primary_contact(sql::Connection& conn, const std::string& event_id, const std::string& user_id);

}  // namespace lumaret::participant
