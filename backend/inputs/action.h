#pragma once
// Inputs of the action commands. Optional members are std::optional (absent and null are both "not
// given"). Clearable members are the fields an edit form lets the user empty: null stores NULL.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_reader.h"

namespace lumaret {

struct CreateActionInput {
  std::string user_id;
  std::string title;
  std::optional<std::string> status;  // not given: the command stores "inbox"
  std::optional<int64_t> priority;    // not given: the command stores 0
  std::optional<std::string> category;
  std::optional<std::string> due_at;
  std::optional<std::string> contact_id;
  std::optional<std::string> project_id;
};

struct UpdateActionInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> title;
  std::optional<std::string> status;
  std::optional<int64_t> priority;
  Clearable<std::string> category;
  Clearable<std::string> due_at;
  Clearable<std::string> contact_id;
  Clearable<std::string> project_id;
  std::optional<std::string> completed_at;
  std::optional<std::string> archived_at;
};

LUMARET_INPUT_READERS(CreateActionInput, create_action_input);
LUMARET_INPUT_READERS(UpdateActionInput, update_action_input);

}  // namespace lumaret
