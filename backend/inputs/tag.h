#pragma once
// Inputs of the tag commands. Optional members are std::optional (absent and null are both "not
// given"); defaulted members carry their default as the initial value.
#include <optional>
#include <string>

#include "core/json_reader.h"

namespace lumaret {

struct CreateTagInput {
  std::string user_id;
  std::string name;
};

struct UpdateTagInput {
  std::string id;  // absent: the empty text (no tag has it); null is a type error
  std::optional<std::string> name;
};

// read_create_tag_input(json) -> Result<CreateTagInput>, create_tag_input_from_map, ... (see core/json_reader.h)
LUMARET_INPUT_READERS(CreateTagInput, create_tag_input);
LUMARET_INPUT_READERS(UpdateTagInput, update_tag_input);

}  // namespace lumaret
