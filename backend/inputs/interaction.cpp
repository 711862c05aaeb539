#include "inputs/interaction.h"

namespace lumaret {
namespace {
using namespace fields;

// `source` and `source_ref` may be left off the end of the array form, so both are defaulted;
// `source_ref` defaults to "not given" and still takes null as not given.
const RecordSpec<CreateInteractionInput>& create_interaction_spec() {
  using T = CreateInteractionInput;
  static const RecordSpec<T> spec{
      "CreateInteractionInput",
      {
          required<&T::user_id>("user_id"),
          optional<&T::contact_id>("contact_id"),
          optional<&T::action_id>("action_id"),
          optional<&T::event_id>("event_id"),
          required<&T::occurred_at>("occurred_at"),
          optional<&T::channel>("channel"),
          required<&T::summary>("summary"),
          defaulted<&T::source>("source"),
          defaulted<&T::source_ref>("source_ref"),
      },
  };
  return spec;
}

const RecordSpec<UpdateInteractionInput>& update_interaction_spec() {
  using T = UpdateInteractionInput;
  static const RecordSpec<T> spec{
      "UpdateInteractionInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::contact_id>("contact_id"),
          optional<&T::action_id>("action_id"),
          optional<&T::event_id>("event_id"),
          optional<&T::occurred_at>("occurred_at"),
          clearable<&T::channel>("channel"),
          optional<&T::summary>("summary"),
          defaulted<&T::source>("source"),
          defaulted<&T::source_ref>("source_ref"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateInteractionInput, create_interaction_input, create_interaction_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateInteractionInput, update_interaction_input, update_interaction_spec)

}  // namespace lumaret
