/*
 * Holds the key tables from which event inputs are read, one for creating and one for updating.
 * The macros at the end turn them into readers; participant_contact_ids has no row in either
 * table, so these readers leave it unset.
 */
#include "inputs/event.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<CreateEventInput>& create_event_spec() {
  using T = CreateEventInput;
  // Four keys are mandatory here; in the update table the same title, type and start_at become
  // optional, so an edit can send just what changed.
  static const RecordSpec<T> spec{
      "CreateEventInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::title>("title"),
          required<&T::type>("type"),
          required<&T::start_at>("start_at"),
          optional<&T::end_at>("end_at"),
          optional<&T::location>("location"),
          optional<&T::contact_id>("contact_id"),
          optional<&T::project_id>("project_id"),
          optional<&T::reminder_lead_minutes>("reminder_lead_minutes"),
      },
  };
  return spec;
}

const RecordSpec<UpdateEventInput>& update_event_spec() {
  using T = UpdateEventInput;
  // Null under reminder_lead_minutes clears the reminder here, whereas on create it means not
  // given. created_at and updated_at may be absent, but null is a type error for them as it is for
  // id.
  static const RecordSpec<T> spec{
      "UpdateEventInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::title>("title"),
          optional<&T::type>("type"),
          optional<&T::start_at>("start_at"),
          clearable<&T::end_at>("end_at"),
          clearable<&T::location>("location"),
          clearable<&T::contact_id>("contact_id"),
          clearable<&T::project_id>("project_id"),
          clearable<&T::reminder_lead_minutes>("reminder_lead_minutes"),
          optional<&T::archived_at>("archived_at"),
          defaulted<&T::created_at>("created_at"),
          defaulted<&T::updated_at>("updated_at"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(CreateEventInput, create_event_input, create_event_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateEventInput, update_event_input, update_event_spec)

}  // namespace lumaret
