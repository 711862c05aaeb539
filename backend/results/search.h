#pragma once
// The answer of a search over every kind of record.
#include <string>
#include <vector>

#include "records.h"

namespace lumaret {

// Search matches grouped by kind; every group is always written.
struct SearchResults {
  std::vector<Contact> contacts{};
  std::vector<Interaction> interactions{};
  std::vector<Event> events{};
  std::vector<Action> actions{};
  std::vector<Project> projects{};
  std::vector<Note> notes{};
};

void write_json(JsonWriter& w, const SearchResults& r);

std::string encode_search_results_response(const SearchResults& v);

}  // namespace lumaret
