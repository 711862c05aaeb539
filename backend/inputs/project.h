#pragma once
// Inputs of the project commands. The dates of UpdateProjectInput are clearable: null stores NULL.
// Completion follows the stage and archiving has its own command, so their null stays "not given".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.h"

namespace lumaret {

struct CreateProjectInput {
  std::string user_id;
  std::string title;
  std::string template_;  // JSON key "template"
  std::optional<std::string> start_at;
  std::optional<std::string> due_at;
};

struct UpdateProjectInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> title;
  std::optional<std::string> stage;
  Clearable<std::string> start_at;
  Clearable<std::string> due_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> archived_at;
};

struct ListProjectsParams {
  std::string user_id;
  std::optional<std::string> template_;  // JSON key "template"
  std::optional<std::string> stage;
  std::optional<std::string> archived;
  std::optional<int64_t> limit;  // not given: the list uses 100
};

struct AddProjectContactInput {
  std::string project_id;
  std::string contact_id;
  std::optional<std::string> role;
};

LUMARET_INPUT_READERS(CreateProjectInput, create_project_input);
LUMARET_INPUT_READERS(UpdateProjectInput, update_project_input);
LUMARET_INPUT_READERS(ListProjectsParams, list_projects_params);
LUMARET_INPUT_READERS(AddProjectContactInput, add_project_contact_input);

// The record arguments of list_projects and add_project_contact, read from a CommandCall (any type
// with CommandCall's `input`); failures are the full "invalid args" text.
template <class Call>
Result<ListProjectsParams> read_list_projects_params_arg(const Call& c, std::string_view key = "params") {
  return c.template input<ListProjectsParams>(key, read_list_projects_params);
}
template <class Call>
Result<AddProjectContactInput> read_add_project_contact_input_arg(const Call& c, std::string_view key = "input") {
  return c.template input<AddProjectContactInput>(key, read_add_project_contact_input);
}

}  // namespace lumaret
