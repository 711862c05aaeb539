/*
 * Turns the results of commands into the JSON text that answers them. The encoders for records,
 * lists and pages hand their value to to_json, so the layout is fixed by the type's own writer and
 * a change there reaches both the single and the list answer. Booleans, the unit answer and a
 * missing note are written here as literals. The functions keep no state and can be called in any
 * order.
 */
#include "results/encoders.h"

namespace lumaret {

std::string encode_entity_link_list_response(const std::vector<EntityLink>& v) { return to_json(v); }
std::string encode_interaction_list_response(const std::vector<Interaction>& v) { return to_json(v); }
std::string encode_tag_list_response(const std::vector<Tag>& v) { return to_json(v); }
std::string encode_event_list_response(const std::vector<Event>& v) { return to_json(v); }
std::string encode_media_list_response(const std::vector<MediaItem>& v) { return to_json(v); }
std::string encode_action_list_response(const std::vector<Action>& v) { return to_json(v); }
std::string encode_project_list_response(const std::vector<Project>& v) { return to_json(v); }
std::string encode_setting_list_response(const std::vector<Setting>& v) { return to_json(v); }
std::string encode_reminder_list_response(const std::vector<Reminder>& v) { return to_json(v); }
std::string encode_entity_link_response(const EntityLink& v) { return to_json(v); }
std::string encode_interaction_response(const Interaction& v) { return to_json(v); }
std::string encode_tag_response(const Tag& v) { return to_json(v); }
std::string encode_note_response(const Note& v) { return to_json(v); }
std::string encode_event_response(const Event& v) { return to_json(v); }
std::string encode_action_response(const Action& v) { return to_json(v); }
std::string encode_contact_response(const Contact& v) { return to_json(v); }
std::string encode_project_response(const Project& v) { return to_json(v); }
std::string encode_setting_response(const Setting& v) { return to_json(v); }
std::string encode_reminder_response(const Reminder& v) { return to_json(v); }
std::string encode_local_user_response(const LocalUser& v) { return to_json(v); }
// Both page encoders get the two-element array of results/page.h, not an object: a last page
// holding one note n reads [[n],false].
std::string encode_note_page_response(const NotePage& v) { return to_json(v); }
std::string encode_contact_page_response(const ContactPage& v) { return to_json(v); }

// The note is dereferenced only when present; an absent one gives the same text as
// encode_unit_response.
std::string encode_optional_note_response(const std::optional<Note>& v) { return v ? to_json(*v) : "null"; }
std::string encode_bool_response(bool v) { return v ? "true" : "false"; }
std::string encode_unit_response() { return "null"; }

}  // namespace lumaret
