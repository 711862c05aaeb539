// Every error text that names a value the caller sent quotes at most its first 200 characters, and
// at most 600 bytes of them, then "…": a bad value of megabytes must never come back whole (into
// the page, the bridge's answer or a log line). One row per place such a text is built.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

const std::string kUser = "local-default";

class QuotedValues : public fixture::CommandTest {
 protected:
  // Sends one oversized value through each command in turn and expects it back as cut. It is
  // defined below the test that calls it.
  void expect_quoted(const std::string& huge, const std::string& cut);
};

TEST_F(QuotedValues, ErrorTextsQuoteAtMost200CharactersOr600BytesOfAValue) {
  // Joined emoji: 7 characters and 25 bytes each, so 600 bytes end after 24 of them.
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      "\xE2\x80\x8D\xF0\x9F\x91\xA6";
  // A hundred families are 2500 bytes. The byte limit stops them after 24, which is 168
  // characters, before the limit of 200 characters is reached. The ten megabytes of "v" meet the
  // character limit first, at 200 bytes. The two values therefore test one limit each.
  std::string families;
  for (int i = 0; i < 100; ++i) families += family;
  const std::pair<std::string, std::string> values[] = {
      {std::string(10 * 1024 * 1024, 'v'), std::string(200, 'v') + "\xE2\x80\xA6"},
      {families, families.substr(0, 600) + "\xE2\x80\xA6"},
  };
  // Both rounds run on the same database, so the set-up commands in expect_quoted, the import of
  // one fixed path among them, have to succeed a second time.
  for (const auto& [huge, cut] : values) expect_quoted(huge, cut);
}

// The records made first are real, so that in each case the oversized value is the one thing
// wrong. Were the project or the event missing, another error would come before the one under
// test.
void QuotedValues::expect_quoted(const std::string& huge, const std::string& cut) {
  // Paths shorter than the system's limit still reach the file calls: 300 characters, never there.
  const std::string missing = "/nonexistent-" + std::string(287, 'm');
  // The path is plain ASCII, so 200 characters are 200 bytes. It does not depend on huge and gives
  // the same text in both rounds.
  const std::string missing_cut = missing.substr(0, 200) + "\xE2\x80\xA6";

  // The commands return objects, and the ids are taken out as strings to be placed in the argument
  // lists below.
  const std::string note_id = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "b"}}}})["id"];
  const std::string project =
      ok("create_project", {{"input", {{"user_id", kUser}, {"title", "p"}, {"template", "sales"}}}})["id"];
  const std::string ann = ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "Ann"}}}})["id"];
  const Json event_input = {
      {"user_id", kUser}, {"title", "周会"}, {"type", "会议"}, {"start_at", "2030-06-15T10:00:00Z"}};
  const std::string event = ok("create_event", {{"input", event_input}})["id"];
  ASSERT_TRUE(ok("add_event_participant", {{"eventId", event}, {"contactId", ann}, {"role", "guest"}}).is_object());
  // The body is sent along, so this import needs no file on disk. The later case uses the same
  // path with a bad mode.
  ASSERT_TRUE(ok("md_import_to_library", {{"input", {{"user_id", kUser}, {"path", "/imported.md"}, {"body", "x"}}}})
                  .is_object());
  // A list of one link whose type is the oversized value. Creating and updating a note both have
  // to refuse it.
  const Json bad_link = {{{"entity_type", huge}, {"entity_id", "x"}}};

  // One command call and the whole error text expected from it, with the shortened value already
  // in place.
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Some texts begin with the value and others carry it in the middle, with words after it, so the
  // shortening has to happen to the value itself: cutting the finished message would lose those
  // last words.
  const std::vector<Case> cases = {
      {"create_note",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", "b"}, {"entity_links", bad_link}}}},
       "不支持的关联实体类型: " + cut},
      {"update_note",
       {{"input", {{"user_id", kUser}, {"id", note_id}, {"entity_links", bad_link}}}},
       "不支持的关联实体类型: " + cut},
      {"entity_graph",
       {{"input", {{"user_id", kUser}, {"entity_type", huge}, {"entity_id", "x"}}}},
       cut + " not found or not owned by user"},
      {"list_project_stages", {{"template", huge}}, "unknown template: " + cut},
      {"create_project",
       {{"input", {{"user_id", kUser}, {"title", "p"}, {"template", huge}}}},
       "Invalid parameter name: unknown template: " + cut},
      {"update_project",
       {{"input", {{"id", project}, {"stage", huge}}}},
       "Invalid parameter name: stage '" + cut + "' is not valid for template 'sales'"},
      {"add_project_contact",
       {{"input", {{"project_id", huge}, {"contact_id", ann}}}},
       "Invalid parameter name: project " + cut + " not found: Query returned no rows"},
      {"add_project_contact",
       {{"input", {{"project_id", project}, {"contact_id", huge}}}},
       "Invalid parameter name: contact " + cut + " not found"},
      {"add_event_participant",
       {{"eventId", event}, {"contactId", huge}, {"role", "guest"}},
       "Invalid parameter name: contact " + cut + " not found or owner mismatch"},
      {"set_event_participant_role",
       {{"event_id", event}, {"contact_id", ann}, {"role", huge}, {"user_id", kUser}},
       "Invalid parameter name: invalid role " + cut},
      {"unarchive_one", {{"user_id", kUser}, {"entity", huge}, {"id", "x"}}, "不支持的归档类型: " + cut},
      {"bulk_unarchive", {{"user_id", kUser}, {"entity", huge}}, "不支持的归档类型: " + cut},
      {"md_import_to_library",
       {{"input", {{"user_id", kUser}, {"path", "/imported.md"}, {"body", "y"}, {"mode", huge}}}},
       "unknown import mode: " + cut},
      {"md_import_to_library", {{"input", {{"user_id", kUser}, {"path", missing}}}}, "文件不存在: " + missing_cut},
      {"read_md_file", {{"path", missing}}, "文件不存在: " + missing_cut},
      {"md_get_file_info", {{"path", missing}}, "文件不存在: " + missing_cut},
  };
  for (const auto& k : cases) {
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command;
    // The longest quote is 603 bytes, its ellipsis included, which leaves a little under 200 for
    // the fixed words around it. A value that came back whole fails here whatever the wording.
    EXPECT_LT(r.body.size(), 800u) << k.command;
    EXPECT_EQ(r.body, k.error) << k.command;
  }
}

}  // namespace
