#pragma once
// The answers of commands that hand back one record, a list or a page of records, a boolean or
// nothing: each the finished compact JSON text (writing cannot fail). The results of a subsystem
// have their encoders beside them (notes.h, projects.h, search.h).
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "results/page.h"

namespace lumaret {

std::string encode_entity_link_list_response(const std::vector<EntityLink>& v);
std::string encode_interaction_list_response(const std::vector<Interaction>& v);
std::string encode_tag_list_response(const std::vector<Tag>& v);
std::string encode_event_list_response(const std::vector<Event>& v);
std::string encode_media_list_response(const std::vector<MediaItem>& v);
std::string encode_action_list_response(const std::vector<Action>& v);
std::string encode_project_list_response(const std::vector<Project>& v);
std::string encode_setting_list_response(const std::vector<Setting>& v);
std::string encode_reminder_list_response(const std::vector<Reminder>& v);
std::string encode_entity_link_response(const EntityLink& v);
std::string encode_interaction_response(const Interaction& v);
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
