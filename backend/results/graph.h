#pragma once
// The entity graph: the records one hop around a record and the links that join them.
#include <cstdint>
#include <string>
#include <vector>

#include "records.h"

namespace lumaret {

// One record of the entity graph; `subtitle` is left out when absent.
struct EntityGraphNode {
  std::string id{};
  std::string entity_type{};
  std::string label{};
  OptText subtitle{};  // left out
  bool is_center = false;
};

// One edge of the entity graph, always from the centre to one neighbour; `label` is left out when absent.
struct EntityGraphEdge {
  std::string from_type{};
  std::string from_id{};
  std::string to_type{};
  std::string to_id{};
  std::string relation{};
  OptText label{};  // left out
};

// The one-hop graph around a record: the centre node first, then node k+1 at the end of edge k.
struct EntityGraphResponse {
  std::string center_type{};
  std::string center_id{};
  uint32_t depth = 1;
  std::vector<EntityGraphNode> nodes{};
  std::vector<EntityGraphEdge> edges{};
};

void write_json(JsonWriter& w, const EntityGraphNode& r);
void write_json(JsonWriter& w, const EntityGraphEdge& r);
void write_json(JsonWriter& w, const EntityGraphResponse& r);

}  // namespace lumaret
