#pragma once
// Inputs of the event commands. The clearable members of UpdateEventInput are what the edit form
// lets the user empty: null stores NULL. An event's contact mirrors its earliest participant, so
// emptying it leaves the event without participants.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"

namespace lumaret {

struct CreateEventInput {
  std::string user_id;
  std::string title;
  std::string type;  // stored in the column event_type
  std::string start_at;
  std::optional<std::string> end_at;
  std::optional<std::string> location;
  std::optional<std::string> contact_id;
  std::optional<std::string> project_id;
  std::optional<int64_t> reminder_lead_minutes;
  // The contacts chosen as participants, in the order chosen; the first becomes the event's contact.
  // Not one of the record's keys: the command wrapper fills it.
  std::optional<std::vector<std::string>> participant_contact_ids;
};

struct UpdateEventInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> title;
  std::optional<std::string> type;
  std::optional<std::string> start_at;
  Clearable<std::string> end_at;
  Clearable<std::string> location;
  Clearable<std::string> contact_id;  // cleared: the event keeps no participants
  Clearable<std::string> project_id;
  Clearable<int64_t> reminder_lead_minutes;  // cleared: no time reminder
  std::optional<std::string> archived_at;
  std::string created_at;  // read, not used
  std::string updated_at;  // read, not used
  // Given: the event's participants become exactly these contacts (an empty list removes them all).
  // Not one of the record's keys: the command wrapper fills it.
  std::optional<std::vector<std::string>> participant_contact_ids;
};

LUMARET_INPUT_READERS(CreateEventInput, create_event_input);
LUMARET_INPUT_READERS(UpdateEventInput, update_event_input);

}  // namespace lumaret
