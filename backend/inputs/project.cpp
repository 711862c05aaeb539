/*
 * Maps the JSON of the project commands onto their input structs. Each record has a static table
 * of keys, members and presence rules, and the macros at the end define one reader per table. Rows
 * must stay in order, because the array form is read by position.
 */
#include "inputs/project.h"

namespace lumaret {
namespace {
using namespace fields;

// The member is template_ because template is a C++ keyword; the key string keeps the JSON name.
const RecordSpec<CreateProjectInput>& create_project_spec() {
  using T = CreateProjectInput;
  static const RecordSpec<T> spec{
      "CreateProjectInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::title>("title"),
          required<&T::template_>("template"),
          optional<&T::start_at>("start_at"),
          optional<&T::due_at>("due_at"),
      },
  };
  return spec;
}

// With keys, null for start_at or due_at clears the date; in the array form a null there leaves it
// unchanged. All seven array positions are needed.
const RecordSpec<UpdateProjectInput>& update_project_spec() {
  using T = UpdateProjectInput;
  static const RecordSpec<T> spec{
      "UpdateProjectInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::title>("title"),
          optional<&T::stage>("stage"),
          clearable<&T::start_at>("start_at"),
          clearable<&T::due_at>("due_at"),
          optional<&T::completed_at>("completed_at"),
          optional<&T::archived_at>("archived_at"),
      },
  };
  return spec;
}

// Filters left out by key stay empty, but the array form needs null in their places:
// ["u",null,null,null,null].
const RecordSpec<ListProjectsParams>& list_projects_spec() {
  using T = ListProjectsParams;
  static const RecordSpec<T> spec{
      "ListProjectsParams",
      {
          required<&T::user_id>("user_id"),
          optional<&T::template_>("template"),
          optional<&T::stage>("stage"),
          optional<&T::archived>("archived"),
          optional<&T::limit>("limit"),
      },
  };
  return spec;
}

// role may be null but not cut off the array: two elements fail with "invalid length 2, expected
// struct AddProjectContactInput with 3 elements".
const RecordSpec<AddProjectContactInput>& add_project_contact_spec() {
  using T = AddProjectContactInput;
  static const RecordSpec<T> spec{
      "AddProjectContactInput",
      {
          required<&T::project_id>("project_id"),
          required<&T::contact_id>("contact_id"),
          optional<&T::role>("role"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateProjectInput, create_project_input, create_project_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateProjectInput, update_project_input, update_project_spec)
LUMARET_INPUT_READERS_DEFINE(ListProjectsParams, list_projects_params, list_projects_spec)
LUMARET_INPUT_READERS_DEFINE(AddProjectContactInput, add_project_contact_input, add_project_contact_spec)

}  // namespace lumaret
