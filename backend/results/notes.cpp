/*
 * Writes the two kinds of note link as JSON objects with every key present. The list encoders go
 * through to_json, which relies on these write_json overloads for the elements, so both answers
 * share one layout.
 */
#include "results/notes.h"

namespace lumaret {

void write_json(JsonWriter& w, const NoteBacklink& r) {
  w.begin_object()
      .field("note_id", r.note_id)
      .field("note_title", r.note_title)
      .field("snippet", r.snippet)
      .field("updated_at", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const NoteEntityLink& r) {
  w.begin_object().field("entity_type", r.entity_type).field("entity_id", r.entity_id).end_object();
}

std::string encode_note_backlink_list_response(const std::vector<NoteBacklink>& v) { return to_json(v); }
std::string encode_note_entity_link_list_response(const std::vector<NoteEntityLink>& v) { return to_json(v); }

}  // namespace lumaret
