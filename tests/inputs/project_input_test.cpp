// Inputs of the project commands.
#include <gtest/gtest.h>

#include "inputs/project.h"
#include "read_cases.h"

using namespace lumaret;

// Checks the readers for creating, updating and listing projects and for adding a contact to one.
// Tables pin the error texts of the object and array forms, and single reads confirm which values
// come out. The readers check types and presence, not meaning: unusual spellings and zero limits
// pass through them.
TEST(ProjectInputs, CreateAndUpdate) {
  // The number in stage does no harm because the create input has no such member, and unknown keys
  // are skipped.
  expect_reads(
      read_create_project_input,
      {
          {"{}", "missing field `user_id`"},
          {R"({"user_id":"u","template":"sales"})", "missing field `title`"},
          {R"({"user_id":"u","title":"t"})", "missing field `template`"},
          {R"({"user_id":"u","title":null,"template":"sales"})", "invalid type: null, expected a string"},
          {R"({"user_id":"u","title":"","template":"Sales","stage":5,"due_at":null})", ""},
          {R"(["u","t","general",null,null])", ""},
          {R"(["u","t","general",null])", "invalid length 4, expected struct CreateProjectInput with 5 elements"},
          {R"(["u","t","general",null,null,null])", "invalid length 6, expected fewer elements in array"},
      });
  // The JSON key is "template"; the member has a trailing underscore because the word is reserved
  // in C++. "Sales" keeps its capital.
  auto c = read_create_project_input(J(R"({"user_id":"u","title":"t","template":"Sales","start_at":"s"})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->template_, "Sales");
  EXPECT_EQ(c->start_at, "s");
  EXPECT_FALSE(c->due_at);

  // Only id may be left off an array, so [] fails at index 1. The other six need a placeholder,
  // though {} reads.
  expect_reads(
      read_update_project_input,
      {
          {"{}", ""},
          {R"({"id":"p","archived_at":null,"due_at":null})", ""},
          {R"({"id":"p","stage":["x"]})", "invalid type: sequence, expected a string"},
          {"[]", "invalid length 1, expected struct UpdateProjectInput with 7 elements"},
          {R"(["p",null,null,null,null,null,null])", ""},
          {R"(["p",null,null,null,null,null])", "invalid length 6, expected struct UpdateProjectInput with 7 elements"},
          {R"(["p",null,null,null,null,null,null,null])", "invalid length 8, expected fewer elements in array"},
      });
  // A null archived_at ends up as no value, and non-ASCII text arrives unchanged.
  auto u = read_update_project_input(J(R"({"id":"p","stage":"已完成","archived_at":null})"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->stage, "已完成");
  EXPECT_FALSE(u->archived_at);
}

TEST(ProjectInputs, MemberInputs) {
  expect_reads(read_add_project_contact_input,
               {
                   {"{}", "missing field `project_id`"},
                   {R"({"project_id":"p"})", "missing field `contact_id`"},
                   {R"({"project_id":"p","contact_id":"c","role":null})", ""},
                   {R"(["p","c",null])", ""},
                   {R"(["p","c"])", "invalid length 2, expected struct AddProjectContactInput with 3 elements"},
                   {R"(["p","c","r","x"])", "invalid length 4, expected fewer elements in array"},
               });
  // Neither the spelling "TRUE" nor a limit of 0 is refused at this stage.
  expect_reads(read_list_projects_params, {{R"({"user_id":"u","archived":"TRUE","limit":0})", ""}});
}
