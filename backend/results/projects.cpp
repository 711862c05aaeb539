/*
 * Writes project members in two shapes: one nests the full contact, the other gives the bare row
 * with its ids. Each has its own encoder, for a list and for a single row.
 */
#include "results/projects.h"

namespace lumaret {

void write_json(JsonWriter& w, const ProjectContactWithContact& r) {
  w.begin_object().key("contact");
  write_json(w, r.contact);
  // These fields must follow the nested contact, which completes the open "contact" key.
  w.field("role", r.role).field("added_at", r.added_at).end_object();
}

void write_json(JsonWriter& w, const ProjectContact& r) {
  w.begin_object()
      .field("user_id", r.user_id)
      .field("project_id", r.project_id)
      .field("contact_id", r.contact_id)
      .field("role", r.role)
      .field("added_at", r.added_at)
      .end_object();
}

std::string encode_project_contact_list_response(const std::vector<ProjectContactWithContact>& v) { return to_json(v); }
std::string encode_project_contact_response(const ProjectContact& v) { return to_json(v); }

}  // namespace lumaret
