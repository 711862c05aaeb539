#pragma once
// The entity graph: the records one hop away from a centre record, computed on each call from the
// ordinary tables (reference columns, ContactTag, ProjectContact and the note links). It reads only.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"
#include "results/graph.h"

namespace lumaret::graph {

// The text trimmed of Unicode white space at both ends; the placeholder when nothing is left or
// there is no text.
std::string label_or_placeholder(const std::optional<std::string>& text, std::string_view placeholder);

// Appends the neighbour's node and the edge from the centre to it.
void push_neighbor(EntityGraphResponse& g, std::string_view to_type, std::string to_id, std::string label,
                   std::optional<std::string> subtitle, std::string_view from_type, std::string from_id,
                   std::string_view relation);

// None for a kind word that is not one of the seven, or when the user has no live centre row.
Result<std::optional<EntityGraphResponse>> build_entity_graph(sql::Connection& conn, const std::string& user_id,
                                                              const std::string& entity_type,
                                                              const std::string& entity_id);

// The neighbour collectors, one per centre kind, each appending its groups in order; inside a group
// the neighbours come by id, and a note's linked records in the order the note lists them.
Status add_tag_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                         EntityGraphResponse& g);
Status add_contact_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                             EntityGraphResponse& g);
Status add_project_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                             EntityGraphResponse& g);
Status add_note_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                          EntityGraphResponse& g);
Status add_event_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                           EntityGraphResponse& g);
Status add_action_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                            EntityGraphResponse& g);
Status add_interaction_neighbors(sql::Connection& conn, const std::string& user_id, const std::string& id,
                                 EntityGraphResponse& g);

}  // namespace lumaret::graph
