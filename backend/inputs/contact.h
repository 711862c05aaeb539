#pragma once
// Inputs of the contact commands. Optional members are std::optional (absent and null are both
// "not given"); defaulted members carry their default as the initial value. Clearable members of
// the update input take null as "empty the field" (stored as NULL, as a create without the key
// stores it; an empty e-mail text would also collide in the unique e-mail key). The tag list is
// emptied with [], so its null stays "not given".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"

namespace lumaret {

struct ListContactsParams {
  std::string user_id;
  std::optional<std::string> tag_id;
  std::optional<std::string> search;
  std::optional<std::string> importance;
  std::string sort_by = "last_interaction_at";  // null is a type error
  int64_t limit = 20;                           // as sent; the list clamps it
  std::optional<std::string> cursor;
};

struct CreateContactInput {
  std::string user_id;
  std::string nickname;
  std::optional<std::string> name;
  std::optional<std::string> company;
  std::optional<std::string> title;
  std::optional<std::string> address;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> wechat;
  std::optional<std::string> importance;  // not given: the command stores "low"
  std::optional<std::vector<std::string>> tag_ids;
  std::optional<int64_t> keep_in_touch_cadence_days;
};

struct UpdateContactInput {
  std::string id;  // absent: the empty text; null is a type error
  std::optional<std::string> nickname;
  Clearable<std::string> name;
  Clearable<std::string> company;
  Clearable<std::string> title;
  Clearable<std::string> address;
  Clearable<std::string> email;
  Clearable<std::string> phone;
  Clearable<std::string> wechat;
  std::optional<std::string> importance;
  std::optional<std::vector<std::string>> tag_ids;
  std::optional<int64_t> keep_in_touch_cadence_days;
};

LUMARET_INPUT_READERS(ListContactsParams, list_contacts_params);
LUMARET_INPUT_READERS(CreateContactInput, create_contact_input);
LUMARET_INPUT_READERS(UpdateContactInput, update_contact_input);

}  // namespace lumaret
