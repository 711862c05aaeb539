#pragma once
// What the notes answer besides notes: the notes that link to a record and the records a note
// links to.
#include <string>
#include <vector>

#include "records.h"

namespace lumaret {

// One note that links to a given record.
struct NoteBacklink {
  std::string note_id{};
  std::string note_title{};
  std::string snippet{};
  std::string updated_at{};
};

// One record that a note links to; `entity_type` is a graph node word.
struct NoteEntityLink {
  std::string entity_type{};
  std::string entity_id{};
};

void write_json(JsonWriter& w, const NoteBacklink& r);
void write_json(JsonWriter& w, const NoteEntityLink& r);

std::string encode_note_backlink_list_response(const std::vector<NoteBacklink>& v);
std::string encode_note_entity_link_list_response(const std::vector<NoteEntityLink>& v);

}  // namespace lumaret
