/*
 * Maps the JSON keys of the two action inputs to struct members. Each table row pairs a key with a
 * member and a rule for absent or null values, and the reader macros at the end take these table
 * functions to define the readers declared in the header.
 */
#include "inputs/action.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<CreateActionInput>& create_action_spec() {
  using T = CreateActionInput;
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const RecordSpec<T> spec{
      "CreateActionInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::title>("title"),
          optional<&T::status>("status"),
          optional<&T::priority>("priority"),
          optional<&T::category>("category"),
          optional<&T::due_at>("due_at"),
          optional<&T::contact_id>("contact_id"),
          optional<&T::project_id>("project_id"),
      },
  };
  return spec;
}

const RecordSpec<UpdateActionInput>& update_action_spec() {
  using T = UpdateActionInput;
  // Null under category, due_at, contact_id or project_id empties that field, while null under
  // title or completed_at counts as not given.
  static const RecordSpec<T> spec{
      "UpdateActionInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::title>("title"),
          optional<&T::status>("status"),
          optional<&T::priority>("priority"),
          clearable<&T::category>("category"),
          clearable<&T::due_at>("due_at"),
          clearable<&T::contact_id>("contact_id"),
          clearable<&T::project_id>("project_id"),
          optional<&T::completed_at>("completed_at"),
          optional<&T::archived_at>("archived_at"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateActionInput, create_action_input, create_action_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateActionInput, update_action_input, update_action_spec)

}  // namespace lumaret
