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
// Makes the event's participants exactly `contact_ids`: links to contacts not listed go, listed
// contacts not yet linked come in the order listed with the role "participant", links kept keep
// their role and place. Only a contact newly linked must be a live contact of `user_id`. The event's
// contact then follows its earliest participant. Runs inside the caller's transaction.
Status set_participants(sql::Connection& conn, const std::string& event_id, const std::string& user_id,
                        const std::vector<std::string>& contact_ids);
Status sync_event_primary_contact(sql::Connection& conn, const std::string& event_id, const std::string& user_id);

}  // namespace lumaret::participant
