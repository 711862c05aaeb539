#pragma once
// The input of the entity-graph command: the record at the graph's centre.
#include <string>

#include "core/json_reader.h"

namespace lumaret {

struct EntityGraphInput {
  std::string user_id;  // absent: the empty text
  std::string entity_type;
  std::string entity_id;
};

LUMARET_INPUT_READERS(EntityGraphInput, entity_graph_input);

}  // namespace lumaret
