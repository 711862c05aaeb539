/*
 * Writes the composite command results as JSON and gives each command result a named encoder
 * returning finished text. The write_json overloads nest those of records.h, so a contact or note
 * inside a result looks the same as one sent alone, except for an imported note, which has its own
 * form. Most encoders only forward to to_json, which creates a writer, runs the matching overload
 * and takes the text; the optional, boolean and unit answers pick their text directly.
 */
#include "results.h"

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

// Nests the whole contact, tags and avatar included, under "contact"; role and added_at belong to
// the membership and stay outside it.
void write_json(JsonWriter& w, const ProjectContactWithContact& r) {
  w.begin_object().key("contact");
  write_json(w, r.contact);
  // The nested object is closed by now, so these members land in the outer one.
  w.field("role", r.role).field("added_at", r.added_at).end_object();
}

// The flat counterpart of the writer above: it names the contact by contact_id only, and an absent
// role is still written as null.
void write_json(JsonWriter& w, const ProjectContact& r) {
  w.begin_object()
      .field("user_id", r.user_id)
      .field("project_id", r.project_id)
      .field("contact_id", r.contact_id)
      .field("role", r.role)
      .field("added_at", r.added_at)
      .end_object();
}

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
  // Widening uint32_t to int64_t keeps every possible depth unchanged.
  w.field("depth", static_cast<int64_t>(r.depth));
  w.key("nodes");
  // Nodes and edges are matched by position, so both lists must be written in their stored order:
  // edges[0] leads to nodes[1], because nodes[0] is the centre.
  write_json(w, r.nodes);
  w.key("edges");
  write_json(w, r.edges);
  w.end_object();
}

// A search with no matches still gives six keys, each holding [], so a reader can loop over any
// group without testing for it.
void write_json(JsonWriter& w, const SearchResults& r) {
  w.begin_object();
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

void write_json(JsonWriter& w, const OcrFields& r) {
  w.begin_object().field("name", r.name).field("company", r.company).field("title", r.title).field("email", r.email);
  w.key("phone").begin_array();
  // Phones are plain strings, for which no write_json overload is declared, so the array is
  // written by hand. No phone gives [], while the other fields give null when absent.
  for (const auto& p : r.phone) w.value(p);
  w.end_array();
  w.field("address", r.address).end_object();
}

// An object with one key, not a bare string, so a list of lines reads as [{"text":"..."}].
void write_json(JsonWriter& w, const OcrLine& r) { w.begin_object().field("text", r.text).end_object(); }

// The list encoders rely on the vector template, so an empty list is [] and never null. The
// templates in records.h find the overloads declared later in results.h by argument-dependent
// lookup, which needs those overloads to stay in the namespace of their types.
std::string encode_entity_link_list_response(const std::vector<EntityLink>& v) { return to_json(v); }
std::string encode_interaction_list_response(const std::vector<Interaction>& v) { return to_json(v); }
std::string encode_note_backlink_list_response(const std::vector<NoteBacklink>& v) { return to_json(v); }
std::string encode_note_entity_link_list_response(const std::vector<NoteEntityLink>& v) { return to_json(v); }
std::string encode_project_contact_list_response(const std::vector<ProjectContactWithContact>& v) { return to_json(v); }
std::string encode_tag_list_response(const std::vector<Tag>& v) { return to_json(v); }
std::string encode_event_list_response(const std::vector<Event>& v) { return to_json(v); }
std::string encode_media_list_response(const std::vector<MediaItem>& v) { return to_json(v); }
std::string encode_action_list_response(const std::vector<Action>& v) { return to_json(v); }
std::string encode_project_list_response(const std::vector<Project>& v) { return to_json(v); }
std::string encode_setting_list_response(const std::vector<Setting>& v) { return to_json(v); }
std::string encode_reminder_list_response(const std::vector<Reminder>& v) { return to_json(v); }
std::string encode_entity_link_response(const EntityLink& v) { return to_json(v); }
std::string encode_interaction_response(const Interaction& v) { return to_json(v); }
std::string encode_search_results_response(const SearchResults& v) { return to_json(v); }
std::string encode_project_contact_response(const ProjectContact& v) { return to_json(v); }
std::string encode_tag_response(const Tag& v) { return to_json(v); }
std::string encode_note_response(const Note& v) { return to_json(v); }
std::string encode_event_response(const Event& v) { return to_json(v); }
std::string encode_action_response(const Action& v) { return to_json(v); }
std::string encode_contact_response(const Contact& v) { return to_json(v); }
std::string encode_project_response(const Project& v) { return to_json(v); }
std::string encode_setting_response(const Setting& v) { return to_json(v); }
std::string encode_reminder_response(const Reminder& v) { return to_json(v); }
std::string encode_local_user_response(const LocalUser& v) { return to_json(v); }
// A page is an array, not an object: two notes with more to come give [[{...},{...}],true], and an
// empty last page gives [[],false].
std::string encode_note_page_response(const NotePage& v) { return to_json(v); }
std::string encode_contact_page_response(const ContactPage& v) { return to_json(v); }

// An absent note becomes the JSON text null, the same answer encode_unit_response gives.
std::string encode_optional_note_response(const std::optional<Note>& v) { return v ? to_json(*v) : "null"; }
std::string encode_bool_response(bool v) { return v ? "true" : "false"; }
std::string encode_unit_response() { return "null"; }

// Every key is always written. A default-built status gives null for note_id, note_title and
// imported_at, 0 for the file time and false for the three flags.
void write_json(JsonWriter& w, const MdImportStatus& s) {
  w.begin_object()
      .field("already_imported", s.already_imported)
      .field("note_id", s.note_id)
      .field("note_title", s.note_title)
      .field("imported_at", s.imported_at)
      .field("file_mtime_unix_ms", s.file_mtime_unix_ms)
      .field("file_exists", s.file_exists)
      .field("reimport_needed", s.reimport_needed)
      .end_object();
}

// The order here is sorted and differs from the struct's, so a new member must go in at its sorted
// place: id comes before imported_at because d sorts before m, and updated_at before user_id
// because p sorts before s.
void write_json(JsonWriter& w, const ImportedNote& n) {
  w.begin_object()
      .field("archived_at", n.archived_at)
      .field("body", n.body)
      .field("created_at", n.created_at)
      .field("id", n.id)
      .field("imported_at", n.imported_at)
      .field("imported_from", n.imported_from)
      .field("title", n.title)
      .field("updated_at", n.updated_at)
      .field("user_id", n.user_id)
      .end_object();
}

// The note is not optional, so its object is written whatever the action is, "fast-skip" included.
void write_json(JsonWriter& w, const MdImportResult& r) {
  w.begin_object().field("action", r.action).field("note_id", r.note_id).key("note");
  write_json(w, r.note);
  w.end_object();
}

}  // namespace lumaret
