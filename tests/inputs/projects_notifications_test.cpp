// Inputs of the project commands and of schedule_notification.
#include <gtest/gtest.h>

#include "inputs/projects_notifications.h"
#include "read_cases.h"

using namespace lumaret;

// Covers the project readers and the notification reader through one header, then the delay
// computed from a read trigger time. Reader rows pair a JSON text with its error text, and a few
// direct reads check the values that a table cannot show. The delay test skips JSON and builds
// ScheduleArgs by hand, since it concerns the date arithmetic alone.
TEST(ProjectsNotificationsInputs, ProjectInputs) {
  // Null means different things per member: title refuses it as a wrong type, due_at accepts it as
  // no value. An empty title is still a title. Arrays need five elements, so four report length 4
  // even though the last could have been null.
  expect_reads(read_create_project_input,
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
  auto c = read_create_project_input(J(R"({"user_id":"u","title":"t","template":"Sales","start_at":"s"})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->template_, "Sales");
  EXPECT_EQ(c->start_at, "s");
  EXPECT_FALSE(c->due_at);

  // A short array reports the index where reading stopped: [] gets past id by its default and
  // gives 1, six elements give 6. A long array reports its full length, so eight elements give 8.
  expect_reads(read_update_project_input,
               {
                   {"{}", ""},
                   {R"({"id":"p","archived_at":null,"due_at":null})", ""},
                   {R"({"id":"p","stage":["x"]})", "invalid type: sequence, expected a string"},
                   {"[]", "invalid length 1, expected struct UpdateProjectInput with 7 elements"},
                   {R"(["p",null,null,null,null,null,null])", ""},
                   {R"(["p",null,null,null,null,null])", "invalid length 6, expected struct UpdateProjectInput with 7 elements"},
                   {R"(["p",null,null,null,null,null,null,null])", "invalid length 8, expected fewer elements in array"},
               });
  // Reading succeeds with most members absent, so an update can name just what it changes.
  auto u = read_update_project_input(J(R"({"id":"p","stage":"已完成","archived_at":null})"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->stage, "已完成");
  EXPECT_FALSE(u->archived_at);
}

TEST(ProjectsNotificationsInputs, MemberAndScheduleInputs) {
  // The role accepts null, but an array has to hold its place: ["p","c",null] reads and ["p","c"]
  // does not.
  expect_reads(read_add_project_contact_input,
               {
                   {"{}", "missing field `project_id`"},
                   {R"({"project_id":"p"})", "missing field `contact_id`"},
                   {R"({"project_id":"p","contact_id":"c","role":null})", ""},
                   {R"(["p","c",null])", ""},
                   {R"(["p","c"])", "invalid length 2, expected struct AddProjectContactInput with 3 elements"},
                   {R"(["p","c","r","x"])", "invalid length 4, expected fewer elements in array"},
               });
  // All four texts are required. A null tag is a type error, whereas an absent one is a missing
  // field.
  expect_reads(read_schedule_args,
               {
                   {"{}", "missing field `trigger_at`"},
                   {R"({"trigger_at":"t"})", "missing field `title`"},
                   {R"({"trigger_at":"t","title":"a","body":"b"})", "missing field `tag`"},
                   {R"({"trigger_at":"t","title":"a","body":"b","tag":null})", "invalid type: null, expected a string"},
                   {R"({"trigger_at":"t","title":"a","body":"b","tag":"c"})", ""},
                   {R"(["t","a","b","c"])", ""},
                   {R"(["t","a","b"])", "invalid length 3, expected struct ScheduleArgs with 4 elements"},
                   {R"(["t","a","b","c","d"])", "invalid length 5, expected fewer elements in array"},
               });
  expect_reads(read_list_projects_params, {{R"({"user_id":"u","archived":"TRUE","limit":0})", ""}});
}

TEST(ProjectsNotificationsInputs, ScheduleDelayIsNeverNegative) {
  // A fixed start on a whole second makes the fractions in the rows below easy to follow.
  const auto now = clock::parse("2024-05-01T00:00:00.000Z").value();
  struct {
    const char* trigger_at;
    std::string want;  // seconds, or the error text
  } cases[] = {
      {"2024-05-01T09:00:00+08:00", "3600"},
      {"2024-05-01T00:00:01.999Z", "1"},
      {"2024-05-01t00:00:10z", "10"},
      {"2024-05-01T00:00:00Z", "0"},
      {"2024-04-30T23:59:59.500Z", "0"},
      {"2000-01-01T00:00:00Z", "0"},
      {"2024-05-01", "trigger_at parse: not an RFC 3339 date and time with an offset: \"2024-05-01\""},
      {"", "trigger_at parse: not an RFC 3339 date and time with an offset: \"\""},
  };
  // 23:59:59.500 on the day before is half a second in the past and gives 0, as does a date years
  // back. Lower-case t and z are accepted, but a date without time and offset is an error that
  // quotes the input.
  for (const auto& c : cases) {
    ScheduleArgs a{c.trigger_at, "", "", ""};
    // Success and failure are brought to one text form, so a single column can hold either a
    // number or an error.
    auto r = schedule_delay_seconds(a, now);
    EXPECT_EQ(r.ok() ? std::to_string(*r) : r.error_text(), c.want) << c.trigger_at;
  }
}
