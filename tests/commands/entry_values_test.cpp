// Values the records cannot hold are refused where they enter, with a clear text, and a refused
// write stores nothing: enumerated fields take only their values, times are RFC 3339 times, an id
// names a live record of its kind, a user_id names a user, and a name the screens require is not
// blank. Rows already stored keep what they hold, and an edit may send such a value back unchanged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

// SetUp's creates carry this user_id and have to succeed, so a user with this id must exist before
// the first of them runs.
const std::string kUser = "local-default";

// Each test starts from the same set of records: live ones to edit or refer to, and deleted ones
// under the gone_ names to be refused as references. Refusals go through expect_refused, which
// takes rows() and stamps() around the call; accepted writes go through ok() and are judged by the
// record it returns.
class EntryValues : public fixture::CommandTest {
 protected:
  // The base class is set up before any command is sent. Each gone_ record is created and deleted
  // through the commands themselves, so its id was once valid and differs from an id such as
  // "nothing" that no record ever had.
  void SetUp() override {
    fixture::CommandTest::SetUp();
    contact_ = ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "Ann"}}}})["id"];
    gone_contact_ = ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "Bo"}}}})["id"];
    ok("delete_contact", {{"id", gone_contact_}});
    project_ = ok("create_project", {{"input", {{"user_id", kUser}, {"title", "P"}, {"template", "general"}}}})["id"];
    gone_project_ =
        ok("create_project", {{"input", {{"user_id", kUser}, {"title", "Q"}, {"template", "general"}}}})["id"];
    ok("delete_project", {{"id", gone_project_}});
    event_ = ok("create_event", {{"input", event()}})["id"];
    gone_event_ = ok("create_event", {{"input", event()}})["id"];
    ok("delete_event", {{"id", gone_event_}});
    action_ = ok("create_action", {{"input", {{"user_id", kUser}, {"title", "A"}}}})["id"];
    gone_action_ = ok("create_action", {{"input", {{"user_id", kUser}, {"title", "B"}}}})["id"];
    ok("delete_action", {{"id", gone_action_}});
    note_ = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "N"}, {"body", ""}}}})["id"];
    // The live tag is paired with the deleted one in a single tag_ids list, to show that one good
    // id does not carry a bad one through.
    tag_ = ok("create_tag", {{"input", {{"user_id", kUser}, {"name", "live"}}}})["id"];
    gone_tag_ = ok("create_tag", {{"input", {{"user_id", kUser}, {"name", "gone"}}}})["id"];
    ok("delete_tag", {{"id", gone_tag_}});
  }
  // Builds a valid create_event input and lays more over it; a key in both takes the value from
  // more, so event({{"title", ""}}) differs from a valid event in its title alone. The start of
  // 10:00:00Z is what the end times in the later tests are measured against.
  static Json event(Json more = Json::object()) {
    Json e = {{"user_id", kUser}, {"title", "E"}, {"type", "会议"}, {"start_at", "2030-01-01T10:00:00Z"}};
    e.update(more);
    return e;
  }
  // Rows of every table a refused write could have touched.
  int64_t rows() {
    // One sum over the tables is enough to show a row left behind by a half-finished write, such
    // as a contact stored without its tags. It cannot show an update, which leaves the count as it
    // was; stamps() covers that side.
    int64_t n = 0;
    for (const char* t : {"Contact", "ContactTag", "Tag", "Event", "Action", "Interaction", "Reminder", "Project",
                          "ProjectContact", "EntityLink", "Note", "NoteEntity"})
      n += conn().query_int(std::string("SELECT count(*) FROM \"") + t + "\"").value();
    return n;
  }
  // Each case is refused with its text, and the refusal changes no row.
  struct Refusal {
    const char* command;
    Json args;
    // Compared with the whole reply body, so wording, quotation marks and the list of allowed
    // values must match exactly.
    std::string error;
  };
  // Cases run in order on one database. The checks are EXPECT, not ASSERT, so a failing case does
  // not hide those after it, and each message carries the command and its arguments to tell the
  // cases apart.
  void expect_refused(const std::vector<Refusal>& cases) {
    for (const auto& k : cases) {
      // Taken afresh for each case, so a case that wrongly stores something fails by itself and
      // does not make the later ones fail too.
      const int64_t before = rows();
      const std::string changed_before = stamps();
      Reply r = call(k.command, k.args);
      EXPECT_FALSE(r.ok) << k.command << " " << k.args.dump();
      EXPECT_EQ(r.body, k.error) << k.command << " " << k.args.dump();
      EXPECT_EQ(rows(), before) << k.command << " " << k.args.dump();
      EXPECT_EQ(stamps(), changed_before) << k.command << " " << k.args.dump();
    }
  }
  // Every row's updated_at (or the whole row where there is none): an update refused changes none.
  std::string stamps() {
    // Joins one text per query into a fingerprint that is compared before and after a call.
    // Contact adds nickname and importance, so a change to either shows even if updated_at came
    // out the same. Note has no query here, so a test that refuses a note update and cares about
    // its content has to read the note itself.
    std::string out;
    for (const char* sql :
         {"SELECT group_concat(updated_at || nickname || importance) FROM Contact",
          "SELECT group_concat(updated_at) FROM Event", "SELECT group_concat(updated_at) FROM Action",
          "SELECT group_concat(updated_at) FROM Project", "SELECT group_concat(name) FROM Tag",
          "SELECT group_concat(IFNULL(contact_id, '-') || IFNULL(action_id, '-')) FROM Interaction"}) {
      // In SQL, joining text with NULL gives NULL, and group_concat skips NULLs. The IFNULL in the
      // Interaction query therefore keeps a row visible when one of its two ids is missing.
      auto st = conn().prepare(sql);
      // An aggregate without GROUP BY gives one row even for an empty table, so a single step is
      // enough. The bar keeps the results of neighbouring queries apart.
      if (st.ok() && st->step().value()) out += st->text(0) + "|";
    }
    return out;
  }

  std::string contact_, gone_contact_, project_, gone_project_, event_, gone_event_, action_, gone_action_, note_, tag_,
      gone_tag_;
};

// Covers both sides of each rule: values outside the set are refused on create and on update, then
// each allowed value is written and read back from the reply.
TEST_F(EntryValues, EnumeratedFieldsTakeOnlyTheirValues) {
  // The refusal ends with this list, so adding or reordering an allowed value changes the expected
  // text as well as the loops below.
  const std::string importance = "（可选：high、medium、low）";
  const std::string status = "（可选：inbox、open、waiting、done）";
  const std::string priority = "（可选：0、1、2、3）";
  // "High" shows that case counts, and an empty importance is refused, not taken as a request to
  // clear the field. The priority 1 << 62 must be judged at full width: its low 32 bits are all
  // zero, so cut down to 32 bits it would become 0, an allowed priority. The values -1 and 4 sit
  // just outside the range 0 to 3.
  expect_refused({
      {"create_contact",
       {{"input", {{"user_id", kUser}, {"nickname", "C"}, {"importance", "bogus"}}}},
       "无效的重要程度：“bogus”" + importance},
      {"create_contact",
       {{"input", {{"user_id", kUser}, {"nickname", "C"}, {"importance", "High"}}}},
       "无效的重要程度：“High”" + importance},
      {"update_contact", {{"input", {{"id", contact_}, {"importance", ""}}}}, "无效的重要程度：“”" + importance},
      {"create_action",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"status", "'; DROP TABLE x;--"}}}},
       "无效的状态：“'; DROP TABLE x;--”" + status},
      {"create_action",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"priority", int64_t{1} << 62}}}},
       "无效的优先级：4611686018427387904" + priority},
      {"create_action",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"priority", -1}}}},
       "无效的优先级：-1" + priority},
      {"update_action", {{"input", {{"id", action_}, {"status", "todo"}}}}, "无效的状态：“todo”" + status},
      {"update_action", {{"input", {{"id", action_}, {"priority", 4}}}}, "无效的优先级：4" + priority},
  });
  // Every value of each is taken.
  for (const char* v : {"high", "medium", "low"})
    EXPECT_EQ(ok("update_contact", {{"input", {{"id", contact_}, {"importance", v}}}})["importance"], v);
  // The same action is moved through all the statuses in turn, so no status may block the change
  // to the next.
  for (const char* v : {"inbox", "open", "waiting", "done"})
    EXPECT_EQ(ok("update_action", {{"input", {{"id", action_}, {"status", v}}}})["status"], v);
  for (int p : {0, 1, 2, 3})
    EXPECT_EQ(ok("update_action", {{"input", {{"id", action_}, {"priority", p}}}})["priority"], p);
}

// Refusals cover create and update for several kinds of record; the accepted times then show how
// an offset and a short fraction are rewritten.
TEST_F(EntryValues, TimeFieldsTakeOnlyRfc3339Times) {
  auto bad = [](const std::string& v) { return "无效的时间：“" + v + "”"; };
  // The bad values fail in different ways: plain words, a well-formed time with month 13, a date
  // without a time, and an hour of 25. An empty text is refused too, so it is no way to clear
  // completed_at or archived_at. The text "later" as an event's end gets the time error, not the
  // one about ending before the start.
  expect_refused({
      {"create_project",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"template", "general"}, {"start_at", "tomorrow"}}}},
       bad("tomorrow")},
      {"create_project",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"template", "general"}, {"due_at", "2030-13-01T00:00:00Z"}}}},
       bad("2030-13-01T00:00:00Z")},
      {"update_project", {{"input", {{"id", project_}, {"start_at", "2030-01-01"}}}}, bad("2030-01-01")},
      {"update_project", {{"input", {{"id", project_}, {"due_at", "soon"}}}}, bad("soon")},
      {"update_project", {{"input", {{"id", project_}, {"completed_at", ""}}}}, bad("")},
      {"update_project", {{"input", {{"id", project_}, {"archived_at", "yesterday"}}}}, bad("yesterday")},
      {"update_action", {{"input", {{"id", action_}, {"completed_at", "done"}}}}, bad("done")},
      {"update_action", {{"input", {{"id", action_}, {"archived_at", ""}}}}, bad("")},
      {"update_action", {{"input", {{"id", action_}, {"due_at", "明天"}}}}, bad("明天")},
      {"create_event", {{"input", event({{"end_at", "later"}})}}, bad("later")},
      {"update_event", {{"input", {{"id", event_}, {"archived_at", "now"}}}}, bad("now")},
      {"create_interaction",
       {{"input", {{"user_id", kUser}, {"occurred_at", "today"}, {"summary", "s"}}}},
       bad("today")},
      {"create_reminder",
       {{"input", {{"user_id", kUser}, {"trigger_at", "2030-01-01 25:00"}}}},
       bad("2030-01-01 25:00")},
  });
  // A time with an offset is stored in the program's own form.
  Json p =
      ok("update_project",
         {{"input",
           {{"id", project_}, {"start_at", "2030-01-01T08:00:00+08:00"}, {"completed_at", "2030-02-01T00:00:00.5Z"}}}});
  // 08:00 at +08:00 is 00:00 UTC, and the stored form has three decimals and a Z even though none
  // were sent.
  EXPECT_EQ(p["start_at"], "2030-01-01T00:00:00.000Z");
  // The fraction .5 is half a second, so it is padded on the right to .500 and not read as 5
  // milliseconds.
  EXPECT_EQ(p["completed_at"], "2030-02-01T00:00:00.500Z");
  Json a = ok("update_action", {{"input", {{"id", action_}, {"archived_at", "2030-01-02T00:00:00-05:00"}}}});
  // A negative offset is added to reach UTC: midnight at -05:00 is 05:00 on the same day.
  EXPECT_EQ(a["archived_at"], "2030-01-02T05:00:00.000Z");
}

// An id fails in three ways here: it belongs to another kind of record, it never existed, or its
// record was deleted. The first matters because a lookup that ignored the kind would find a live
// record.
TEST_F(EntryValues, IdsNameLiveRecordsOfTheirKind) {
  // The text is the same whether the record is missing or deleted; the kind in front tells which
  // of several ids in the input was at fault.
  auto no = [](const std::string& kind, const std::string& id) { return kind + "不存在或已删除：“" + id + "”"; };
  // The outer braces make an array and the inner pairs one object in it, since entity_links takes
  // a list even for a single link.
  const Json deleted_link = {{{"entity_type", "contact"}, {"entity_id", gone_contact_}}};
  const Json missing_link = {{{"entity_type", "event"}, {"entity_id", "nothing"}}};
  // Some inputs mix good and bad ids: the interaction has a live contact_ beside gone_action_, and
  // the new contact has tag_ before gone_tag_. The good one must not be stored on its own, which
  // is why rows() counts ContactTag as well as Contact. The project member and event participant
  // commands answer with texts of their own, so those are written out and not built by no().
  expect_refused({
      // A note's id is no contact's.
      {"create_event", {{"input", event({{"contact_id", note_}})}}, no("联系人", note_)},
      {"create_event", {{"input", event({{"project_id", "nothing"}})}}, no("项目", "nothing")},
      {"create_event", {{"input", event({{"project_id", gone_project_}})}}, no("项目", gone_project_)},
      {"update_event", {{"input", {{"id", event_}, {"contact_id", gone_contact_}}}}, no("联系人", gone_contact_)},
      {"update_event", {{"input", {{"id", event_}, {"project_id", action_}}}}, no("项目", action_)},
      {"create_action",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"contact_id", gone_contact_}}}},
       no("联系人", gone_contact_)},
      {"create_action", {{"input", {{"user_id", kUser}, {"title", "t"}, {"project_id", event_}}}}, no("项目", event_)},
      {"update_action", {{"input", {{"id", action_}, {"project_id", gone_project_}}}}, no("项目", gone_project_)},
      {"create_interaction",
       {{"input",
         {{"user_id", kUser},
          {"occurred_at", "2030-01-01T00:00:00Z"},
          {"summary", "s"},
          {"contact_id", contact_},
          {"action_id", gone_action_}}}},
       no("待办", gone_action_)},
      {"create_interaction",
       {{"input",
         {{"user_id", kUser}, {"occurred_at", "2030-01-01T00:00:00Z"}, {"summary", "s"}, {"event_id", gone_event_}}}},
       no("日程", gone_event_)},
      {"create_reminder",
       {{"input", {{"user_id", kUser}, {"trigger_at", "2030-01-01T00:00:00Z"}, {"contact_id", "x"}}}},
       no("联系人", "x")},
      {"create_reminder",
       {{"input", {{"user_id", kUser}, {"trigger_at", "2030-01-01T00:00:00Z"}, {"event_id", gone_event_}}}},
       no("日程", gone_event_)},
      {"create_contact",
       {{"input", {{"user_id", kUser}, {"nickname", "C"}, {"tag_ids", {tag_, gone_tag_}}}}},
       no("标签", gone_tag_)},
      {"update_contact", {{"input", {{"id", contact_}, {"tag_ids", {"nothing"}}}}}, no("标签", "nothing")},
      {"create_note",
       {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", ""}, {"entity_links", deleted_link}}}},
       no("联系人", gone_contact_)},
      {"update_note",
       {{"input", {{"user_id", kUser}, {"id", note_}, {"entity_links", missing_link}}}},
       no("日程", "nothing")},
      {"add_project_contact",
       {{"input", {{"project_id", gone_project_}, {"contact_id", contact_}}}},
       "Invalid parameter name: project " + gone_project_ + " not found: Query returned no rows"},
      {"add_project_contact",
       {{"input", {{"project_id", project_}, {"contact_id", gone_contact_}}}},
       "Invalid parameter name: contact " + gone_contact_ + " not found"},
      {"add_event_participant",
       {{"eventId", event_}, {"contactId", gone_contact_}, {"role", "participant"}},
       "Invalid parameter name: contact " + gone_contact_ + " not found or owner mismatch"},
      {"add_event_participant",
       {{"eventId", gone_event_}, {"contactId", contact_}, {"role", "participant"}},
       "Query returned no rows"},
  });
}

// The other fields of each input are valid, so the refusal can come only from the user_id.
TEST_F(EntryValues, AUserIdNamesAUser) {
  const std::string no = "用户不存在：“nobody”";
  const Json who = {{"user_id", "nobody"}};
  // Puts more over the unknown user and wraps the result as the command's input. Because more
  // wins, an input built by event() must name "nobody" again, or its own kUser would replace the
  // unknown user and the case would test nothing.
  auto with = [&](Json more) {
    Json in = who;
    in.update(more);
    return Json{{"input", in}};
  };
  // The event also asks for a reminder 15 minutes ahead, so neither the event nor its reminder may
  // be stored for the unknown user.
  expect_refused({
      {"create_contact", with({{"nickname", "C"}}), no},
      {"create_tag", with({{"name", "t"}}), no},
      {"create_event", with(event({{"user_id", "nobody"}, {"reminder_lead_minutes", 15}})), no},
      {"create_action", with({{"title", "t"}}), no},
      {"create_interaction", with({{"occurred_at", "2030-01-01T00:00:00Z"}, {"summary", "s"}}), no},
      {"create_reminder", with({{"trigger_at", "2030-01-01T00:00:00Z"}}), no},
      {"create_project", with({{"title", "t"}, {"template", "general"}}), no},
      {"create_note", with({{"title", "t"}, {"body", "b"}}), no},
      {"md_import_to_library", with({{"path", "/x.md"}, {"body", "b"}}), no},
      // A note's user_id defaults to the empty text, which names no user either.
      {"create_note", {{"input", {{"title", "t"}, {"body", "b"}}}}, "用户不存在：“”"},
  });
}

// Names and titles share one rule on create and update, but each refusal names its own field.
TEST_F(EntryValues, NamesTheScreensRequireAreNotBlank) {
  // Blank goes beyond ASCII spaces: U+3000 is the wide space of Chinese text, while U+200B,
  // U+200C, U+200D, U+2060, U+FEFF and U+180E take no visible room. Mixing them with spaces does
  // not help either. The accepted name after these cases keeps the zero-width characters around
  // it, so they are judged but not trimmed away.
  expect_refused({
      {"create_tag", {{"input", {{"user_id", kUser}, {"name", ""}}}}, "标签名称不能为空"},
      {"create_tag", {{"input", {{"user_id", kUser}, {"name", " \t\u3000"}}}}, "标签名称不能为空"},
      {"update_tag", {{"input", {{"id", tag_}, {"name", ""}}}}, "标签名称不能为空"},
      {"create_contact", {{"input", {{"user_id", kUser}, {"nickname", ""}}}}, "昵称不能为空"},
      {"update_contact", {{"input", {{"id", contact_}, {"nickname", "  "}}}}, "昵称不能为空"},
      {"create_action", {{"input", {{"user_id", kUser}, {"title", ""}}}}, "标题不能为空"},
      {"update_action", {{"input", {{"id", action_}, {"title", "\n"}}}}, "标题不能为空"},
      {"create_event", {{"input", event({{"title", ""}})}}, "标题不能为空"},
      {"update_event", {{"input", {{"id", event_}, {"title", " "}}}}, "标题不能为空"},
      {"create_project", {{"input", {{"user_id", kUser}, {"title", ""}, {"template", "sales"}}}}, "标题不能为空"},
      {"update_project", {{"input", {{"id", project_}, {"title", ""}}}}, "标题不能为空"},
      // Characters that show nothing make no name either.
      {"create_contact", {{"input", {{"user_id", kUser}, {"nickname", "\u200b\ufeff"}}}}, "昵称不能为空"},
      {"create_tag", {{"input", {{"user_id", kUser}, {"name", "\u180e"}}}}, "标签名称不能为空"},
      {"update_event", {{"input", {{"id", event_}, {"title", "\u200b \u200d\u2060"}}}}, "标题不能为空"},
      {"create_project", {{"input", {{"user_id", kUser}, {"title", "\u3000\u200c"}, {"template", "sales"}}}},
       "标题不能为空"},
  });
  // A visible character between them is a name.
  EXPECT_EQ(ok("create_tag", {{"input", {{"user_id", kUser}, {"name", "\u200b甲\u200b"}}}})["name"], "\u200b甲\u200b");
}

// Values no screen can make: a reminder lead before the start, an event that ends before it
// starts, a text holding U+0000.
TEST_F(EntryValues, ValuesNoScreenCanMakeAreRefused) {
  // The length of 3 is needed: built from the literal alone, the string would stop at the zero
  // byte and hold just "a", which is a valid name.
  const std::string nul("a\0b", 3);
  const std::string ends = "结束时间不能早于开始时间";
  // 17:00 at +08:00 is 09:00 UTC, an hour before the start, although as text it sorts after 10:00.
  // An update with only end_at is measured against the stored start. With both sent, the new start
  // counts: 31 January is after the stored start of 1 January but before the new one of 1
  // February.
  expect_refused({
      {"create_event", {{"input", event({{"reminder_lead_minutes", -1}})}}, "提醒提前时间不能为负数：-1 分钟"},
      {"update_event",
       {{"input", {{"id", event_}, {"reminder_lead_minutes", -100000}}}},
       "提醒提前时间不能为负数：-100000 分钟"},
      {"create_event", {{"input", event({{"end_at", "2030-01-01T09:59:59Z"}})}}, ends},
      // The same instant written with an offset is compared as an instant.
      {"create_event", {{"input", event({{"end_at", "2030-01-01T17:00:00+08:00"}})}}, ends},
      {"update_event", {{"input", {{"id", event_}, {"end_at", "2029-12-31T00:00:00Z"}}}}, ends},
      {"update_event",
       {{"input", {{"id", event_}, {"start_at", "2030-02-01T00:00:00Z"}, {"end_at", "2030-01-31T00:00:00Z"}}}},
       ends},
      {"create_contact", {{"input", {{"user_id", kUser}, {"nickname", "C"}, {"company", nul}}}},
       "公司含有空字符（U+0000），无法保存"},
      {"update_contact", {{"input", {{"id", contact_}, {"nickname", nul}}}}, "昵称含有空字符（U+0000），无法保存"},
      {"create_tag", {{"input", {{"user_id", kUser}, {"name", nul}}}}, "标签名称含有空字符（U+0000），无法保存"},
      {"create_action", {{"input", {{"user_id", kUser}, {"title", nul}}}}, "标题含有空字符（U+0000），无法保存"},
      {"update_event", {{"input", {{"id", event_}, {"location", nul}}}}, "地点含有空字符（U+0000），无法保存"},
      {"create_interaction",
       {{"input", {{"user_id", kUser}, {"occurred_at", "2030-01-01T00:00:00Z"}, {"summary", nul}}}},
       "摘要含有空字符（U+0000），无法保存"},
      {"update_project", {{"input", {{"id", project_}, {"title", nul}}}}, "标题含有空字符（U+0000），无法保存"},
      {"create_note", {{"input", {{"user_id", kUser}, {"title", "t"}, {"body", nul}}}},
       "正文含有空字符（U+0000），无法保存"},
  });
  // Refused note updates are checked by hand, since stamps() does not look at Note; the whole note
  // is read before and compared after.
  const Json unchanged_note = ok("get_note", {{"input", {{"user_id", kUser}, {"id", note_}}}});
  EXPECT_EQ(call("update_note", {{"input", {{"user_id", kUser}, {"id", note_}, {"title", nul}}}}).body,
            "标题含有空字符（U+0000），无法保存");
  EXPECT_EQ(ok("get_note", {{"input", {{"user_id", kUser}, {"id", note_}}}}), unchanged_note);
  // A lead of 0 is "on time", and an end at the start is allowed.
  EXPECT_EQ(ok("create_event", {{"input", event({{"reminder_lead_minutes", 0}, {"end_at", "2030-01-01T10:00:00Z"}})}})
                ["reminder_lead_minutes"],
            0);
}

// What a screen or a Part allows stays allowed: an empty note title, a free event type and
// interaction channel, a note without links.
TEST_F(EntryValues, ValuesThePartsAllowAreKept) {
  // A note may have an empty title, unlike an action, event or project, so the blank rule must not
  // be spread to it.
  EXPECT_EQ(ok("create_note", {{"input", {{"user_id", kUser}, {"title", ""}, {"body", "b"}}}})["title"], "");
  EXPECT_EQ(ok("update_note", {{"input", {{"user_id", kUser}, {"id", note_}, {"title", ""}}}})["title"], "");
  // The type differs from the one event() supplies and still comes back as sent, so it is not held
  // to a fixed list as status and importance are.
  EXPECT_EQ(ok("create_event", {{"input", event({{"type", "生日"}})}})["type"], "生日");
  // The empty summary is part of the case: a summary may be empty, though one with U+0000 is
  // refused.
  EXPECT_EQ(ok("create_interaction", {{"input",
                                       {{"user_id", kUser},
                                        {"occurred_at", "2030-01-01T00:00:00Z"},
                                        {"summary", ""},
                                        {"channel", "飞书"}}}})["channel"],
            "飞书");
  EXPECT_EQ(
      ok("create_reminder",
         {{"input", {{"user_id", kUser}, {"trigger_at", "2030-01-01T00:00:00Z"}, {"kind", "keep_in_touch"}}}})["kind"],
      "keep_in_touch");
}

// Values written before these rules (by an older release or a sync peer) are read as they are, and
// an edit form that sends them back unchanged is not refused; changing them is.
TEST_F(EntryValues, StoredValuesStayReadableAndMayBeSentBackUnchanged) {
  fixture::exec(conn(), "UPDATE Action SET status = 'todo', priority = 9 WHERE id = '" + action_ + "'");
  fixture::exec(conn(), "UPDATE Contact SET importance = 'normal' WHERE id = '" + contact_ + "'");
  fixture::exec(conn(), "UPDATE Event SET contact_id = '" + gone_contact_ + "' WHERE id = '" + event_ + "'");
  // The link has to be made while contact_ is still live, as a new link to a deleted contact is
  // refused. The delete after it turns the link into one that points at a deleted record.
  ok("update_note", {{"input",
                      {{"user_id", kUser},
                       {"id", note_},
                       {"entity_links", {{{"entity_type", "contact"}, {"entity_id", contact_}}}}}}});
  ok("delete_contact", {{"id", contact_}});

  Json listed = ok("list_actions", {{"user_id", kUser}});
  // SetUp made two actions and deleted one, so action_ is the single one left to list.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "todo");
  EXPECT_EQ(ok("list_contacts", {{"p", {{"user_id", kUser}}}})[0].size(), 0u);  // the contact is deleted

  // Only the title is new. Sending the stored status and priority along, as an edit form does,
  // must not stop the change.
  Json a = ok("update_action", {{"input", {{"id", action_}, {"title", "改名"}, {"status", "todo"}, {"priority", 9}}}});
  EXPECT_EQ(a["title"], "改名");
  EXPECT_EQ(a["status"], "todo");
  // gone_contact_ passes here because the event already holds it; the same update on an event that
  // does not hold it is refused in IdsNameLiveRecordsOfTheirKind.
  EXPECT_EQ(
      ok("update_event", {{"input", {{"id", event_}, {"title", "改名"}, {"contact_id", gone_contact_}}}})["title"],
      "改名");
  EXPECT_EQ(ok("update_note", {{"input",
                                {{"user_id", kUser},
                                 {"id", note_},
                                 {"title", "改名"},
                                 {"entity_links", {{{"entity_type", "contact"}, {"entity_id", contact_}}}}}}})["title"],
            "改名");
  expect_refused({
      {"update_action",
       {{"input", {{"id", action_}, {"status", "later"}}}},
       "无效的状态：“later”（可选：inbox、open、waiting、done）"},
      {"update_action", {{"input", {{"id", action_}, {"priority", 8}}}}, "无效的优先级：8（可选：0、1、2、3）"},
  });
}

// The same for the values the later rules refuse: a negative lead, an end before the start, a text
// with U+0000, a name that shows nothing. Sent back as stored they pass; changed, they are held to
// the rules.
TEST_F(EntryValues, StoredOddValuesMayBeSentBackUnchanged) {
  const std::string nul("x\0y", 3);
  // Writes past the commands with the text bound as ?1. It cannot be spliced into the statement,
  // because SQLite stops reading SQL at a zero byte. A failed ASSERT_TRUE leaves only this lambda;
  // the test itself goes on.
  auto stored = [&](const std::string& sql, const std::string& text) {
    auto st = conn().execute(sql, text);
    ASSERT_TRUE(st.ok()) << st.error_text();
  };
  // The end lies a year before the stored start, so together with the lead of -5 and the zero byte
  // in the location this row breaks three rules at once.
  stored("UPDATE Event SET reminder_lead_minutes = -5, end_at = '2029-01-01T00:00:00.000Z', location = ?1 WHERE id = '" +
             event_ + "'",
         nul);
  stored("UPDATE Contact SET nickname = ?1 WHERE id = '" + contact_ + "'", "\u200b");
  stored("UPDATE Action SET title = ?1 WHERE id = '" + action_ + "'", nul);

  // Unchanged means the same instant, not the same text: 08:00 at +08:00 is the stored
  // 2029-01-01T00:00:00.000Z, and the start comes without its milliseconds. Comparing the raw
  // strings would take both for changes and refuse the edit.
  Json e = ok("update_event", {{"input",
                                {{"id", event_},
                                 {"title", "改名"},
                                 {"reminder_lead_minutes", -5},
                                 {"start_at", "2030-01-01T10:00:00Z"},
                                 {"end_at", "2029-01-01T08:00:00+08:00"},
                                 {"location", nul}}}});
  EXPECT_EQ(e["title"], "改名");
  EXPECT_EQ(ok("update_contact", {{"input", {{"id", contact_}, {"nickname", "\u200b"}, {"company", "公司"}}}})["company"],
            "公司");
  EXPECT_EQ(ok("update_action", {{"input", {{"id", action_}, {"title", nul}, {"status", "open"}}}})["status"], "open");
  // Each value differs slightly from the stored one and is still bad: -6 for -5, an end one day
  // later but still before the start, and another invisible character for the nickname.
  expect_refused({
      {"update_event", {{"input", {{"id", event_}, {"reminder_lead_minutes", -6}}}}, "提醒提前时间不能为负数：-6 分钟"},
      {"update_event", {{"input", {{"id", event_}, {"end_at", "2029-01-02T00:00:00Z"}}}}, "结束时间不能早于开始时间"},
      {"update_contact", {{"input", {{"id", contact_}, {"nickname", "\u200c"}}}}, "昵称不能为空"},
  });
}

// An entry check judges what is new, never what the records hold already.
TEST_F(EntryValues, WhatRecordsHoldAlreadyDoesNotBlockAnEdit) {
  // A copy of a note keeps its original's link to a record deleted since.
  const Json links = {{{"entity_type", "contact"}, {"entity_id", contact_}}, {{"entity_type", "action"}, {"entity_id", action_}}};
  // Both links are stored while their records are live; the contact is deleted only afterwards, so
  // the copy below sends a link that the original note already holds.
  ok("update_note", {{"input", {{"user_id", kUser}, {"id", note_}, {"entity_links", links}}}});
  ok("delete_contact", {{"id", contact_}});
  // The link to the deleted contact is accepted for a new note because note_ has it already. A
  // deleted contact that no note links to is refused in the same command, as the deleted_link case
  // shows.
  Json copy = ok("create_note", {{"input", {{"user_id", kUser}, {"title", "副本"}, {"body", ""}, {"entity_links", links}}}});
  // Two means the link to the deleted contact was stored and listed, not quietly dropped from the
  // copy.
  EXPECT_EQ(ok("list_note_entities", {{"input", {{"user_id", kUser}, {"note_id", copy["id"]}}}}).size(), 2u);

  // A member whose contact was deleted since keeps its place, and its role can change.
  const std::string member = ok("create_contact", {{"input", {{"user_id", kUser}, {"nickname", "Cy"}}}})["id"];
  ok("add_project_contact", {{"input", {{"project_id", project_}, {"contact_id", member}, {"role", "负责人"}}}});
  ok("delete_contact", {{"id", member}});
  // For a contact already in the project this command changes the role. The check for a live
  // contact must therefore spare existing members, while gone_contact_, which was never one, is
  // refused.
  EXPECT_EQ(ok("add_project_contact", {{"input", {{"project_id", project_}, {"contact_id", member}, {"role", "顾问"}}}})
                ["role"],
            "顾问");
  // Read back from the list, to show that the new role was stored and not merely echoed in the
  // reply.
  EXPECT_EQ(ok("list_project_contacts", {{"project_id", project_}})[0]["role"], "顾问");

  // An event an older release stored with a date for its start and a reminder lead.
  fixture::exec(conn(), "UPDATE Event SET start_at = '2026-12-25', reminder_lead_minutes = 30 WHERE id = '" + event_ + "'");
  // The stored start is a bare date, which would be refused if sent, and the lead of 30 depends on
  // that start. An edit that sends only a title must get past both.
  Json e = ok("update_event", {{"input", {{"id", event_}, {"title", "圣诞"}}}});
  EXPECT_EQ(e["title"], "圣诞");
  // The old start is kept as it was, not rewritten to the full UTC form that newly sent times get.
  EXPECT_EQ(e["start_at"], "2026-12-25");
}

// A write stores all it answers for or nothing: an event whose time reminder cannot be written is
// not stored (before, the event stayed without its reminder), nor is a contact change whose
// keep-in-touch reminder cannot be rebuilt.
TEST_F(EntryValues, AWriteStoresEverythingOrNothing) {
  // An important contact is owed a keep-in-touch reminder, which each of its writes rebuilds.
  fixture::exec(conn(), "UPDATE Contact SET importance = 'high' WHERE id = '" + contact_ + "'");
  // Both baselines are taken after the importance is set, because stamps() includes importance and
  // would otherwise differ for that reason alone.
  const int64_t before = rows();
  const std::string changed_before = stamps();
  // From here each insert into Reminder fails with the text "refused", while other tables can
  // still be written. RAISE(ABORT) undoes only the statement that failed, so whatever a command
  // wrote before it has to be rolled back by the command itself.
  fixture::exec(conn(),
                "CREATE TRIGGER no_reminders BEFORE INSERT ON Reminder BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(call("create_event", {{"input", event({{"reminder_lead_minutes", 15}})}}).body, "refused");
  // The event had no lead before, so the new one of 30 minutes needs a reminder; when that fails,
  // the new title must not stay either.
  EXPECT_EQ(call("update_event", {{"input", {{"id", event_}, {"title", "新"}, {"reminder_lead_minutes", 30}}}}).body,
            "refused");
  // Only the nickname changes, yet the reminder for the important contact is rebuilt, so its
  // failure has to undo the rename.
  EXPECT_EQ(call("update_contact", {{"input", {{"id", contact_}, {"nickname", "新"}}}}).body, "refused");
  EXPECT_EQ(
      call(
          "create_interaction",
          {{"input",
            {{"user_id", kUser}, {"occurred_at", "2030-01-01T00:00:00Z"}, {"summary", "s"}, {"contact_id", contact_}}}})
          .body,
      "refused");
  // One comparison after all four calls is enough: anything left by one of them would show in the
  // count or in the stamps.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(stamps(), changed_before);
  // rows() and stamps() read through this same connection and would not reveal a transaction left
  // open after a failure, so that is checked separately.
  EXPECT_FALSE(conn().in_transaction());
}

}  // namespace
