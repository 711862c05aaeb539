/*
 * Pins the JSON text of the response encoders, which wrap stored records in lists, pages and
 * composite results. Sample records and their expected texts are kept side by side, and the larger
 * expectations are assembled from the smaller ones, so a change in a record's form is made in one
 * place. One table then compares whole responses, including the forms for empty lists, absent
 * records and calls that return nothing.
 */
#include <gtest/gtest.h>

#include "recognition/recognition.h"
#include "records.h"
#include "results/encoders.h"
#include "results/notes.h"
#include "results/projects.h"
#include "results/search.h"

using namespace lumaret;

namespace {

Tag tag() { return Tag{.id = "t1", .user_id = "u", .name = "家人", .color = "#ec4899", .created_at = "c"}; }

// Carries one tag, so that nesting is tested down to the tag level in each response that holds a
// contact.
Contact contact() {
  return Contact{.id = "c1",
                 .user_id = "u",
                 .nickname = "N",
                 .importance = "high",
                 .last_interaction_at = "l",
                 .created_at = "c",
                 .updated_at = "u2",
                 .tags = {tag()}};
}

Note note() {
  return Note{.id = "n1", .user_id = "u", .title = "T", .body = "B", .created_at = "c", .updated_at = "u2"};
}

// Must be kept in step with tag() above; it is the expected text of that very record.
const std::string kTag =
    R"({"id":"t1","user_id":"u","name":"家人","color":"#ec4899","created_at":"c","deleted_at":null})";
// Built from kTag while the program starts. Strings within one source file are initialised in the
// order they are defined, so kTag has to stay above this one.
const std::string kContact =
    R"({"id":"c1","user_id":"u","nickname":"N","name":null,"company":null,"title":null,"address":null,"email":null,)"
    R"("phone":null,"wechat":null,"importance":"high","last_interaction_at":"l","keep_in_touch_cadence_days":null,)"
    R"("created_at":"c","updated_at":"u2","deleted_at":null,"tags":[)" +
    kTag +
    R"(],"avatar_storage_key":null,"avatar_mime":null,"avatar_width":null,"avatar_height":null,)"
    R"("avatar_alt_text":null})";
// Matches note(); the four unset members are written as null.
const std::string kNote =
    R"({"id":"n1","user_id":"u","title":"T","body":"B","archived_at":null,"created_at":"c","updated_at":"u2",)"
    R"("deleted_at":null,"imported_from":null,"imported_at":null})";

}  // namespace

TEST(ResultJson, GoldenForms) {
  // Only two of the six groups are filled. The others must still appear as [], and the repeated
  // note shows the comma between items.
  SearchResults some;
  some.contacts = {contact()};
  some.notes = {note(), note()};
  // Has no role, which must come out as "role":null rather than as a missing key. The contact is
  // nested as a whole object, not as an id.
  ProjectContactWithContact member{.contact = contact(), .added_at = "2024-01-01 00:00:00"};
  ProjectContactWithContact lead{.contact = contact(), .role = "负责人", .added_at = "a"};
  // Leaves company and title unset between filled members, so null has to appear in the middle of
  // the object. The phone is a list, so its absence is [] and not null, as the row with an empty
  // card shows.
  OcrFields card{.name = "王", .email = "w@x", .phone = {"138", "+86 10"}, .address = "北京"};

  // A page is encoded as an array of two, the rows and then a flag for more, so an empty last page
  // is [[],false]. An absent note and a call without a result both give null, so the text alone
  // does not tell them apart.
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"backlinks", encode_note_backlink_list_response({{"n1", "T", "…见 \"A\"…", "u"}}),
       R"([{"note_id":"n1","note_title":"T","snippet":"…见 \"A\"…","updated_at":"u"}])"},
      {"note entities", encode_note_entity_link_list_response({{"contact", "c1"}, {"event", "e1"}}),
       R"([{"entity_type":"contact","entity_id":"c1"},{"entity_type":"event","entity_id":"e1"}])"},
      {"member without role", encode_project_contact_list_response({member}),
       R"([{"contact":)" + kContact + R"(,"role":null,"added_at":"2024-01-01 00:00:00"}])"},
      {"member with role", encode_project_contact_list_response({lead}),
       R"([{"contact":)" + kContact + R"(,"role":"负责人","added_at":"a"}])"},
      {"project contact without role",
       encode_project_contact_response({.user_id = "u", .project_id = "p", .contact_id = "c", .added_at = "a"}),
       R"({"user_id":"u","project_id":"p","contact_id":"c","role":null,"added_at":"a"})"},
      {"project contact with role",
       encode_project_contact_response(
           {.user_id = "u", .project_id = "p", .contact_id = "c", .role = "r", .added_at = "a"}),
       R"({"user_id":"u","project_id":"p","contact_id":"c","role":"r","added_at":"a"})"},
      {"search without matches", encode_search_results_response({}),
       R"({"contacts":[],"interactions":[],"events":[],"actions":[],"projects":[],"notes":[]})"},
      {"search with matches", encode_search_results_response(some),
       R"({"contacts":[)" + kContact + R"(],"interactions":[],"events":[],"actions":[],"projects":[],"notes":[)" +
           kNote + "," + kNote + "]}"},
      {"empty contact page", encode_contact_page_response({}), "[[],false]"},
      {"contact page with more", encode_contact_page_response({{contact()}, true}), "[[" + kContact + "],true]"},
      {"last note page", encode_note_page_response({{note()}, false}), "[[" + kNote + "],false]"},
      {"local user without name and email", encode_local_user_response({.id = "local-default"}),
       R"({"id":"local-default","name":null,"email":null})"},
      {"empty list", encode_setting_list_response({}), "[]"},
      {"tag list", encode_tag_list_response({tag(), tag()}), "[" + kTag + "," + kTag + "]"},
      {"contact", encode_contact_response(contact()), kContact},
      {"note or null: null", encode_optional_note_response(std::nullopt), "null"},
      {"note or null: note", encode_optional_note_response(note()), kNote},
      {"boolean", encode_bool_response(false), "false"},
      {"nothing", encode_unit_response(), "null"},
      {"card without phone", to_json(OcrFields{}),
       R"({"name":null,"company":null,"title":null,"email":null,"phone":[],"address":null})"},
      {"card", to_json(card),
       R"({"name":"王","company":null,"title":null,"email":"w@x","phone":["138","+86 10"],"address":"北京"})"},
      {"ocr line", to_json(OcrLine{"a\tb"}), R"({"text":"a\tb"})"},
  };
  // The row name is printed on a mismatch, since the long texts are hard to tell apart, and the
  // remaining rows are still checked.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}
