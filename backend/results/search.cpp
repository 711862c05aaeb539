/*
 * Writes search matches as one object with an array per kind of record.
 */
#include "results/search.h"

namespace lumaret {

void write_json(JsonWriter& w, const SearchResults& r) {
  w.begin_object();
  // Each key is followed at once by its array; an empty group still keeps its key.
  w.key("contacts");
  write_json(w, r.contacts);
  w.key("interactions");
  write_json(w, r.interactions);
  w.key("events");
  write_json(w, r.events);
  w.key("actions");
  write_json(w, r.actions);
  w.key("projects");
  write_json(w, r.projects);
  w.key("notes");
  write_json(w, r.notes);
  w.end_object();
}

std::string encode_search_results_response(const SearchResults& v) { return to_json(v); }

}  // namespace lumaret
