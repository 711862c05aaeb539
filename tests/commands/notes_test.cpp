// The note, search and graph commands end to end through the dispatcher, as the front end calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/people_fixture.h"
#include "host/dispatcher.h"
#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

// Adds nothing to the shared fixture but a suite name of its own; the connection and the call
// helpers come from CommandTest.
class NotesCommands : public fixture::CommandTest {
 protected:
};

TEST_F(NotesCommands, NoteLifecycle) {
  // The clock stands still for the whole test, so the timestamps can be compared as exact text.
  // The time given without a fraction comes back with milliseconds, as 08:00:00.000Z.
  fixture::FixedClock at("2024-05-01T08:00:00Z");
  fixture::put_contact(conn(), {.id = "c1"});
  // The extra pair of braces around the link makes entity_links an array holding one object. With
  // one pair fewer it would be the object itself and no longer a list.
  Reply made = call("create_note", {{"input",
                                     {{"user_id", "local-default"},
                                      {"title", "周会"},
                                      {"body", "正文"},
                                      {"entity_links", {{{"entity_type", "contact"}, {"entity_id", "c1"}}}}}}});
  ASSERT_TRUE(made.ok) << made.body;
  Json n = Json::parse(made.body);
  const std::string id = n["id"];
  // The answer is compared as raw text because a parsed Json sorts its keys and would hide a
  // change in member order. The generated id is the one part taken from the answer itself.
  EXPECT_EQ(made.body, R"({"id":")" + id +
                           R"(","user_id":"local-default","title":"周会","body":"正文","archived_at":null,)"
                           R"("created_at":"2024-05-01T08:00:00.000Z","updated_at":"2024-05-01T08:00:00.000Z",)"
                           R"("deleted_at":null,"imported_from":null,"imported_at":null})");

  const Json who = {{"user_id", "local-default"}, {"id", id}};
  EXPECT_EQ(ok("get_note", {{"input", who}})["title"], "周会");
  EXPECT_EQ(call("get_note", {{"input", {{"id", id}}}}).body, "null");  // no user: the empty user

  // null links: not given
  Json up =
      ok("update_note",
         {{"input",
           {{"user_id", "local-default"}, {"id", id}, {"title", nullptr}, {"body", "新"}, {"entity_links", nullptr}}}});
  // The null title counts as not given too: the old title stays while the body changes.
  EXPECT_EQ(up["title"], "周会");
  EXPECT_EQ(up["body"], "新");
  EXPECT_EQ(call("list_note_entities", {{"input", {{"user_id", "local-default"}, {"note_id", id}}}}).body,
            R"([{"entity_type":"contact","entity_id":"c1"}])");
  // The same link read from the contact's side. The snippet shows the new body, and updated_at
  // still equals the creation time only because the clock is fixed.
  EXPECT_EQ(
      call("list_note_backlinks",
           {{"input", {{"user_id", "local-default"}, {"entity_type", "contact"}, {"entity_id", "c1"}}}})
          .body,
      R"([{"note_id":")" + id + R"(","note_title":"周会","snippet":"新","updated_at":"2024-05-01T08:00:00.000Z"}])");
  // an empty list removes them all
  ok("update_note", {{"input", {{"user_id", "local-default"}, {"id", id}, {"entity_links", Json::array()}}}});
  EXPECT_EQ(call("list_note_entities", {{"input", {{"user_id", "local-default"}, {"note_id", id}}}}).body, "[]");

  // The answer is a two-element array: the notes, then a flag, which is false here since the
  // single note is already on the page.
  Json page = ok("list_notes", {{"input", {{"user_id", "local-default"}}}});
  ASSERT_TRUE(page.is_array());
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].size(), 1u);
  EXPECT_EQ(page[1], false);

  // An id that matches no note is no error: the update answers null. A delete answers true once
  // and false when repeated, and afterwards the note reads as null.
  EXPECT_EQ(call("update_note", {{"input", {{"user_id", "local-default"}, {"id", "missing"}}}}).body, "null");
  EXPECT_EQ(call("delete_note", {{"input", who}}).body, "true");
  EXPECT_EQ(call("delete_note", {{"input", who}}).body, "false");
  EXPECT_EQ(call("get_note", {{"input", who}}).body, "null");
}

// Some cases fail while the arguments are decoded and carry the "invalid args" prefix; others
// decode well and are refused by a rule, with the bare message. A null entity_links is refused by
// create_note although update_note takes it as not given. The entity_graph messages repeat the
// type exactly as sent, so "contact " with its trailing space gives two spaces before "not".
TEST_F(NotesCommands, ArgumentAndRuleErrors) {
  struct Case {
    const char* command;
    Json args;
    std::string want;
  } cases[] = {
      {"create_note",
       {{"input", {{"user_id", "local-default"}, {"body", ""}}}},
       "invalid args `input` for command `create_note`: missing field `title`"},
      {"create_note",
       {{"input", {{"title", "t"}, {"body", "b"}, {"entity_links", nullptr}}}},
       "invalid args `input` for command `create_note`: invalid type: null, expected a sequence"},
      {"create_note",
       {{"input",
         {{"user_id", "local-default"},
          {"title", "t"},
          {"body", "b"},
          {"entity_links", {{{"entity_type", "tag"}, {"entity_id", "x"}}}}}}},
       "不支持的关联实体类型: tag"},
      {"create_note",
       {{"input",
         {{"user_id", "local-default"},
          {"title", "t"},
          {"body", "b"},
          {"entity_links", {{{"entity_type", "contact"}}}}}}},
       "invalid args `input` for command `create_note`: missing field `entity_id`"},
      {"get_note",
       {{"input", {{"user_id", "local-default"}}}},
       "invalid args `input` for command `get_note`: missing field `id`"},
      {"search",
       {{"user_id", "local-default"}},
       "invalid args `query` for command `search`: command search missing required key query"},
      {"search",
       {{"user_id", "local-default"}, {"query", "x"}, {"limit", "5"}},
       "invalid args `limit` for command `search`: invalid type: string \"5\", expected i64"},
      {"entity_graph",
       {{"input", {{"user_id", "local-default"}, {"entity_type", "contact"}}}},
       "invalid args `input` for command `entity_graph`: missing field `entity_id`"},
      {"entity_graph",
       {{"input", {"local-default", "contact"}}},
       "invalid args `input` for command `entity_graph`: invalid length 2, expected struct EntityGraphInput with 3 "
       "elements"},
      {"entity_graph",
       {{"input", {{"user_id", "local-default"}, {"entity_type", "Contact"}, {"entity_id", "c1"}}}},
       "Contact not found or not owned by user"},
      {"entity_graph",
       {{"input", {{"entity_type", "contact "}, {"entity_id", "c1"}}}},
       "contact  not found or not owned by user"},
  };
  for (const auto& k : cases) {
    // Several cases share a command, so the failure text carries the arguments as well.
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command << " " << k.args.dump();
    EXPECT_EQ(r.body, k.want) << k.command << " " << k.args.dump();
  }
  // None of the refused create_note calls may leave a row, including the one whose arguments
  // decode but whose link type is unsupported.
  EXPECT_EQ(conn().query_int("SELECT count(*) FROM Note").value(), 0);
}

TEST_F(NotesCommands, SearchAndGraphAnswers) {
  // The rows go in by SQL, so they can hold just what the searches need. The last UPDATE has no
  // WHERE because p1 is the only project here; it archives it, which is what sets the two searches
  // below apart.
  fixture::exec(conn(),
                "INSERT INTO Contact (id, user_id, nickname, importance, last_interaction_at, created_at, updated_at) "
                "VALUES ('c1', 'local-default', '王小明', 1, 'x', 'x', 'x');"
                "INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES "
                "('p1', 'local-default', '王府井项目', 'general', 's', 'x');"
                "UPDATE Project SET archived_at = 'x'");
  // The searched character 王 is in the note's body and not in its title, so a search of titles
  // alone would miss it.
  ok("create_note", {{"input",
                      {{"user_id", "local-default"},
                       {"title", "纪要"},
                       {"body", "和王小明"},
                       {"entity_links", {{{"entity_type", "contact"}, {"entity_id", "c1"}}}}}}});
  // A null limit and a null include_archived count as not given, and the default takes archived
  // rows in: the archived project is found. The answer has six groups, the empty ones included.
  Json s =
      ok("search", {{"user_id", "local-default"}, {"query", "王"}, {"limit", nullptr}, {"include_archived", nullptr}});
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(s["contacts"].size(), 1u);
  EXPECT_EQ(s["projects"].size(), 1u);
  EXPECT_EQ(s["notes"].size(), 1u);
  // With include_archived false the project drops out, but its group stays as an empty list. The
  // raw text is used to hold the order of the groups; rfind with position 0 matches at the very
  // start only.
  Reply raw = call("search", {{"user_id", "local-default"}, {"query", "王"}, {"include_archived", false}});
  EXPECT_EQ(raw.body.rfind(R"({"contacts":[{)", 0), 0u) << raw.body;
  EXPECT_NE(raw.body.find(R"(,"interactions":[],"events":[],"actions":[],"projects":[],"notes":[{)"), std::string::npos)
      << raw.body;

  // The input may also be an array, read by position as user, entity type and entity id.
  Reply g = call("entity_graph", {{"input", {"local-default", "contact", "c1"}}});
  ASSERT_TRUE(g.ok) << g.body;
  // The centre is the first node, so the linked note is the second. Its id is generated, and it is
  // read from here to build the expected text below.
  const std::string note_id = Json::parse(g.body)["nodes"][1]["id"];
  // The edge runs from the contact to the note. The project is not linked to the contact and so
  // appears in neither list.
  EXPECT_EQ(g.body, R"({"center_type":"contact","center_id":"c1","depth":1,"nodes":[)"
                    R"({"id":"c1","entity_type":"contact","label":"王小明","is_center":true},)"
                    R"({"id":")" +
                        note_id +
                        R"(","entity_type":"note","label":"纪要","is_center":false}],)"
                        R"("edges":[{"from_type":"contact","from_id":"c1","to_type":"note","to_id":")" +
                        note_id + R"(","relation":"note_mentions"}]})");
}

}  // namespace
