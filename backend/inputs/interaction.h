#pragma once
// Inputs of the interaction commands. Optional members are std::optional (absent and null are both
// "not given"); defaulted members carry their default as the initial value. The channel is the one
// field the edit form lets the user empty: null stores NULL.
#include <optional>
#include <string>

#include "core/json_reader.h"

namespace lumaret {

struct CreateInteractionInput {
  std::string user_id;
  std::optional<std::string> contact_id;
  std::optional<std::string> action_id;
  std::optional<std::string> event_id;
  std::string occurred_at;
  std::optional<std::string> channel;
  std::string summary;
  std::string source = "manual";          // null is a type error; the command stores "manual" anyway
  std::optional<std::string> source_ref;  // read, not used
};

struct UpdateInteractionInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> contact_id;
  std::optional<std::string> action_id;
  std::optional<std::string> event_id;
  std::optional<std::string> occurred_at;
  Clearable<std::string> channel;
  std::optional<std::string> summary;
  std::optional<std::string> source;      // read, not used
  std::optional<std::string> source_ref;  // read, not used
};

LUMARET_INPUT_READERS(CreateInteractionInput, create_interaction_input);
LUMARET_INPUT_READERS(UpdateInteractionInput, update_interaction_input);

}  // namespace lumaret
