// The input of the entity-graph command.
#include <gtest/gtest.h>

#include "inputs/graph.h"
#include "read_cases.h"

using namespace lumaret;

// Reads the entity-graph input in both JSON forms: an object must name entity_type and then
// entity_id, while an array must fill three positions, one of them ahead of those two.
TEST(GraphInputs, EntityGraphInput) {
  expect_reads(read_entity_graph_input,
               {
                   {"{}", "missing field `entity_type`"},
                   {R"({"entity_type":"tag"})", "missing field `entity_id`"},
                   {R"({"entity_type":"x","entity_id":"1"})", ""},
                   {R"(["u","contact","c"])", ""},
                   {R"(["u","tag"])", "invalid length 2, expected struct EntityGraphInput with 3 elements"},
               });
}
