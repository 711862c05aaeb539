/*
 * Describes how JSON becomes the create and update inputs for actions and interactions. Each
 * record has one function that builds a static table tying JSON keys to struct members with a
 * presence rule, and the macros at the end define the readers from those tables. Table order
 * matters, because the array form is matched to members by position.
 */
#include "inputs/interactions_actions.h"

namespace lumaret {
namespace {
using namespace fields;

// By key, user_id and title alone must be present. The array form needs all eight positions, since
// no member is defaulted: ["u","t"] fails with invalid length 2.
const RecordSpec<CreateActionInput>& create_action_spec() {
  using T = CreateActionInput;
  static const RecordSpec<T> spec{"CreateActionInput", {
      required<&T::user_id>("user_id"),
      required<&T::title>("title"),
      optional<&T::status>("status"),
      optional<&T::priority>("priority"),
      optional<&T::category>("category"),
      optional<&T::due_at>("due_at"),
      optional<&T::contact_id>("contact_id"),
      optional<&T::project_id>("project_id"),
  }};
  return spec;
}

// Null under a clearable key differs from leaving the key out; for the optional members the two
// mean the same. In the array form null at a clearable position counts as not given, so clearing
// needs the keyed form.
const RecordSpec<UpdateActionInput>& update_action_spec() {
  using T = UpdateActionInput;
  static const RecordSpec<T> spec{"UpdateActionInput", {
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
  }};
  return spec;
}

// `source` and `source_ref` may be left off the end of the array form, so both are defaulted;
// `source_ref` defaults to "not given" and still takes null as not given.
const RecordSpec<CreateInteractionInput>& create_interaction_spec() {
  using T = CreateInteractionInput;
  static const RecordSpec<T> spec{"CreateInteractionInput", {
      required<&T::user_id>("user_id"),
      optional<&T::contact_id>("contact_id"),
      optional<&T::action_id>("action_id"),
      optional<&T::event_id>("event_id"),
      required<&T::occurred_at>("occurred_at"),
      optional<&T::channel>("channel"),
      required<&T::summary>("summary"),
      defaulted<&T::source>("source"),
      defaulted<&T::source_ref>("source_ref"),
  }};
  return spec;
}

// The last two members are defaulted, so the array form accepts seven to nine elements.
const RecordSpec<UpdateInteractionInput>& update_interaction_spec() {
  using T = UpdateInteractionInput;
  static const RecordSpec<T> spec{"UpdateInteractionInput", {
      defaulted<&T::id>("id"),
      optional<&T::contact_id>("contact_id"),
      optional<&T::action_id>("action_id"),
      optional<&T::event_id>("event_id"),
      optional<&T::occurred_at>("occurred_at"),
      clearable<&T::channel>("channel"),
      optional<&T::summary>("summary"),
      defaulted<&T::source>("source"),
      defaulted<&T::source_ref>("source_ref"),
  }};
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateActionInput, create_action_input, create_action_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateActionInput, update_action_input, update_action_spec)
LUMARET_INPUT_READERS_DEFINE(CreateInteractionInput, create_interaction_input, create_interaction_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateInteractionInput, update_interaction_input, update_interaction_spec)

}  // namespace lumaret
