#pragma once
// Composite command results and the encoders that turn a command's result into its JSON answer.
// Writing cannot fail; every encoder returns the finished compact JSON text.
#include <cstdint>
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

// A project member together with the full contact.
struct ProjectContactWithContact {
  Contact contact{};
  OptText role{};  // null
  std::string added_at{};
};

// One row of ProjectContact (it has no id of its own).
struct ProjectContact {
  std::string user_id{};
  std::string project_id{};
  std::string contact_id{};
  OptText role{};  // null
  std::string added_at{};
};

// Search matches grouped by kind; every group is always written.
struct SearchResults {
  std::vector<Contact> contacts{};
  std::vector<Interaction> interactions{};
  std::vector<Event> events{};
  std::vector<Action> actions{};
  std::vector<Project> projects{};
  std::vector<Note> notes{};
};

// One record of the entity graph; `subtitle` is left out when absent.
struct EntityGraphNode {
  std::string id{};
  std::string entity_type{};
  std::string label{};
  OptText subtitle{};  // left out
  bool is_center = false;
};

// One edge of the entity graph, always from the centre to one neighbour; `label` is left out when absent.
struct EntityGraphEdge {
  std::string from_type{};
  std::string from_id{};
  std::string to_type{};
  std::string to_id{};
  std::string relation{};
  OptText label{};  // left out
};

// The one-hop graph around a record: the centre node first, then node k+1 at the end of edge k.
struct EntityGraphResponse {
  std::string center_type{};
  std::string center_id{};
  uint32_t depth = 1;
  std::vector<EntityGraphNode> nodes{};
  std::vector<EntityGraphEdge> edges{};
};

// A page is written as [items, has_more]; it carries no cursor: the caller builds the next one
// from the last item's updated_at and id.
template <class T>
struct Page {
  std::vector<T> items{};
  bool has_more = false;
};
using ContactPage = Page<Contact>;
using NotePage = Page<Note>;

// Fields recognised on a business card.
struct OcrFields {
  OptText name{};     // null
  OptText company{};  // null
  OptText title{};    // null
  OptText email{};    // null
  std::vector<std::string> phone{};
  OptText address{};  // null
};

// One recognised line of text.
struct OcrLine {
  std::string text{};
};

// Where a Markdown file stands against the note imported from it.
struct MdImportStatus {
  bool already_imported = false;
  std::optional<std::string> note_id;
  std::optional<std::string> note_title;
  std::optional<std::string> imported_at;
  int64_t file_mtime_unix_ms = 0;
  bool file_exists = false;
  bool reimport_needed = false;
};

// A note as the import answers it: its nine columns, deleted_at left out.
struct ImportedNote {
  std::string id;
  std::string user_id;
  std::string title;
  std::string body;
  std::optional<std::string> archived_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> imported_from;
  std::optional<std::string> imported_at;
};

struct MdImportResult {
  std::string action;  // "created", "updated", "fast-skip" or "imported-as-new"
  std::string note_id;
  ImportedNote note;
};

void write_json(JsonWriter& w, const NoteBacklink& r);
void write_json(JsonWriter& w, const NoteEntityLink& r);
void write_json(JsonWriter& w, const ProjectContactWithContact& r);
void write_json(JsonWriter& w, const ProjectContact& r);
void write_json(JsonWriter& w, const SearchResults& r);
void write_json(JsonWriter& w, const EntityGraphNode& r);
void write_json(JsonWriter& w, const EntityGraphEdge& r);
void write_json(JsonWriter& w, const EntityGraphResponse& r);
void write_json(JsonWriter& w, const OcrFields& r);
void write_json(JsonWriter& w, const OcrLine& r);
void write_json(JsonWriter& w, const MdImportStatus& r);
// Keys in ascending byte order, every one written (null for a NULL column).
void write_json(JsonWriter& w, const ImportedNote& r);
void write_json(JsonWriter& w, const MdImportResult& r);

template <class T>
void write_json(JsonWriter& w, const Page<T>& p) {
  w.begin_array();
  write_json(w, p.items);
  w.value(p.has_more);
  w.end_array();
}

inline void write_ocr_fields_json(JsonWriter& w, const OcrFields& r) { write_json(w, r); }
inline void write_ocr_line_json(JsonWriter& w, const OcrLine& r) { write_json(w, r); }

// Encoders named after the result they write.
std::string encode_entity_link_list_response(const std::vector<EntityLink>& v);
std::string encode_interaction_list_response(const std::vector<Interaction>& v);
std::string encode_note_backlink_list_response(const std::vector<NoteBacklink>& v);
std::string encode_note_entity_link_list_response(const std::vector<NoteEntityLink>& v);
std::string encode_project_contact_list_response(const std::vector<ProjectContactWithContact>& v);
std::string encode_tag_list_response(const std::vector<Tag>& v);
std::string encode_event_list_response(const std::vector<Event>& v);
std::string encode_media_list_response(const std::vector<MediaItem>& v);
std::string encode_action_list_response(const std::vector<Action>& v);
std::string encode_project_list_response(const std::vector<Project>& v);
std::string encode_setting_list_response(const std::vector<Setting>& v);
std::string encode_reminder_list_response(const std::vector<Reminder>& v);
std::string encode_entity_link_response(const EntityLink& v);
std::string encode_interaction_response(const Interaction& v);
std::string encode_search_results_response(const SearchResults& v);
std::string encode_project_contact_response(const ProjectContact& v);
std::string encode_tag_response(const Tag& v);
std::string encode_note_response(const Note& v);
std::string encode_event_response(const Event& v);
std::string encode_action_response(const Action& v);
std::string encode_contact_response(const Contact& v);
std::string encode_project_response(const Project& v);
std::string encode_setting_response(const Setting& v);
std::string encode_reminder_response(const Reminder& v);
std::string encode_local_user_response(const LocalUser& v);
std::string encode_note_page_response(const NotePage& v);
std::string encode_contact_page_response(const ContactPage& v);

// The generic answers: a note or null, a boolean, and nothing (null).
std::string encode_optional_note_response(const std::optional<Note>& v);
std::string encode_bool_response(bool v);
std::string encode_unit_response();

}  // namespace lumaret
