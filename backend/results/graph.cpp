/*
 * Writes an entity graph as one JSON object, with the graph writer handing its two lists to the
 * node and edge writers.
 */
#include "results/graph.h"

namespace lumaret {

void write_json(JsonWriter& w, const EntityGraphNode& r) {
  w.begin_object().field("id", r.id).field("entity_type", r.entity_type).field("label", r.label);
  w.field_opt("subtitle", r.subtitle).field("is_center", r.is_center).end_object();
}

void write_json(JsonWriter& w, const EntityGraphEdge& r) {
  w.begin_object().field("from_type", r.from_type).field("from_id", r.from_id).field("to_type", r.to_type);
  w.field("to_id", r.to_id).field("relation", r.relation).field_opt("label", r.label).end_object();
}

void write_json(JsonWriter& w, const EntityGraphResponse& r) {
  w.begin_object().field("center_type", r.center_type).field("center_id", r.center_id);
  // Widening uint32_t to int64_t keeps every value.
  w.field("depth", static_cast<int64_t>(r.depth));
  w.key("nodes");
  // The stored order is kept, since edge k is matched to node k+1 by position alone.
  write_json(w, r.nodes);
  w.key("edges");
  write_json(w, r.edges);
  w.end_object();
}

}  // namespace lumaret
