#pragma once
// A project's members: the ProjectContact rows and the members with their contacts.
#include <string>
#include <vector>

#include "records.h"

namespace lumaret {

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

void write_json(JsonWriter& w, const ProjectContactWithContact& r);
void write_json(JsonWriter& w, const ProjectContact& r);

std::string encode_project_contact_list_response(const std::vector<ProjectContactWithContact>& v);
std::string encode_project_contact_response(const ProjectContact& v);

}  // namespace lumaret
