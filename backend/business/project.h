#pragma once
// Projects move through the ordered stages of one of three fixed templates; entering a terminal
// stage stamps completed_at. Members are rows of ProjectContact.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "inputs/project.h"
#include "records.h"
#include "results/projects.h"

namespace lumaret::project {

// The stages of a template in order, or "unknown template: {}".
Result<std::vector<std::string>> template_stages(std::string_view tmpl);
// Terminal stages of a template; empty for a template outside the table.
std::vector<std::string> terminal_stages(std::string_view tmpl);

extern const char* const kColumns;

Result<Project> map_project_row(const sql::Statement& st);
Result<Project> query_project_row(sql::Statement& st);
Result<std::vector<Project>> collect_project_rows(sql::Statement& st);

Result<Project> find_project(sql::Connection& conn, const std::string& id);
Result<std::vector<Project>> query_projects(sql::Connection& conn, const ListProjectsParams& p);
Result<Project> insert_project(sql::Connection& conn, const CreateProjectInput& in);
Result<Project> update_project_fields(sql::Connection& conn, const UpdateProjectInput& in);
// The project and its member rows go together.
Status soft_delete_project(sql::Connection& conn, const std::string& id);

// Members, newest added first, each with the full contact and its tags.
Result<std::vector<ProjectContactWithContact>> list_contacts_of_project(sql::Connection& conn,
                                                                        const std::string& project_id);
Result<ProjectContact> upsert_project_contact(sql::Connection& conn, const std::string& project_id,
                                              const std::string& contact_id, const std::optional<std::string>& role);
Status remove_project_contact(sql::Connection& conn, const std::string& project_id, const std::string& contact_id);

}  // namespace lumaret::project
