/*
 * Describes how the list, create and update inputs for contacts are read from JSON, with one table
 * per struct. The tables are function-local statics handed to the reader macros at the end, so a
 * new key needs both a struct member and a row here.
 */
#include "inputs/contact.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<ListContactsParams>& list_contacts_spec() {
  using T = ListContactsParams;
  // Only user_id must be sent: {"user_id":"u1"} alone reads as limit 20 sorted by
  // last_interaction_at, since a defaulted row leaves the member's initial value when its key is
  // absent.
  static const RecordSpec<T> spec{
      "ListContactsParams",
      {
          required<&T::user_id>("user_id"),
          optional<&T::tag_id>("tag_id"),
          optional<&T::search>("search"),
          optional<&T::importance>("importance"),
          defaulted<&T::sort_by>("sort_by"),
          defaulted<&T::limit>("limit"),
          optional<&T::cursor>("cursor"),
      },
  };
  return spec;
}

const RecordSpec<CreateContactInput>& create_contact_spec() {
  using T = CreateContactInput;
  // Null under an optional key such as email reads the same as leaving the key out.
  static const RecordSpec<T> spec{
      "CreateContactInput",
      {
          required<&T::user_id>("user_id"),
          required<&T::nickname>("nickname"),
          optional<&T::name>("name"),
          optional<&T::company>("company"),
          optional<&T::title>("title"),
          optional<&T::address>("address"),
          optional<&T::email>("email"),
          optional<&T::phone>("phone"),
          optional<&T::wechat>("wechat"),
          optional<&T::importance>("importance"),
          optional<&T::tag_ids>("tag_ids"),
          optional<&T::keep_in_touch_cadence_days>("keep_in_touch_cadence_days"),
      },
  };
  return spec;
}

const RecordSpec<UpdateContactInput>& update_contact_spec() {
  using T = UpdateContactInput;
  // The row kind decides what null does: {"email":null} empties the e-mail, but {"nickname":null}
  // leaves the nickname not given. A missing id gets through as empty text.
  static const RecordSpec<T> spec{
      "UpdateContactInput",
      {
          defaulted<&T::id>("id"),
          optional<&T::nickname>("nickname"),
          clearable<&T::name>("name"),
          clearable<&T::company>("company"),
          clearable<&T::title>("title"),
          clearable<&T::address>("address"),
          clearable<&T::email>("email"),
          clearable<&T::phone>("phone"),
          clearable<&T::wechat>("wechat"),
          optional<&T::importance>("importance"),
          optional<&T::tag_ids>("tag_ids"),
          optional<&T::keep_in_touch_cadence_days>("keep_in_touch_cadence_days"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(ListContactsParams, list_contacts_params, list_contacts_spec)
LUMARET_INPUT_READERS_DEFINE(CreateContactInput, create_contact_input, create_contact_spec)
LUMARET_INPUT_READERS_DEFINE(UpdateContactInput, update_contact_input, update_contact_spec)

}  // namespace lumaret
