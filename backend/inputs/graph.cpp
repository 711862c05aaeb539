/*
 * Lists the fields of the entity-graph input in a static table from which the macro at the end
 * defines the readers; a missing user_id is accepted.
 */
#include "inputs/graph.h"

namespace lumaret {
namespace {
using namespace fields;

const RecordSpec<EntityGraphInput>& entity_graph_spec() {
  using T = EntityGraphInput;
  static const RecordSpec<T> spec{
      "EntityGraphInput",
      {
          defaulted<&T::user_id>("user_id"),
          required<&T::entity_type>("entity_type"),
          required<&T::entity_id>("entity_id"),
      },
  };
  return spec;
}

}  // namespace

LUMARET_INPUT_READERS_DEFINE(EntityGraphInput, entity_graph_input, entity_graph_spec)

}  // namespace lumaret
