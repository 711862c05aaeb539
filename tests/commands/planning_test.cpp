// The planning commands through the dispatcher, as the front end calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/people_fixture.h"
#include "framework/hooks.h"
#include "host/dispatcher.h"
#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

class Planning : public fixture::CommandTest {
 protected:
  std::string fails(const std::string& name, const Json& args) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << ": " << r.body;
    return r.body;
  }
};

TEST_F(Planning, TheArchiveSweepIsAStartUpHook) {
  bool sweep_hook = false;
  for (const HookRow* r : HookTable::global().of(HookPhase::ArchiveSweep)) sweep_hook |= r->name == "archive_sweep";
  EXPECT_TRUE(sweep_hook);
}

TEST_F(Planning, EventsWithParticipantsEndToEnd) {
  Json ann = ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}});
  Json e = ok("create_event", {{"input",
                                {{"user_id", "local-default"},
                                 {"title", "周会"},
                                 {"type", "会议"},
                                 {"start_at", "2030-06-15T18:00:00+08:00"},
                                 {"reminder_lead_minutes", 15},
                                 {"participant_contact_ids", {"ignored"}}}}});
  EXPECT_EQ(e["start_at"], "2030-06-15T10:00:00.000Z");
  EXPECT_FALSE(e.contains("contact_nickname"));
  Json link = ok("add_event_participant", {{"eventId", e["id"]}, {"contactId", ann["id"]}, {"role", "guest"}});
  EXPECT_EQ(link["role"], "participant");
  EXPECT_FALSE(link.contains("label"));
  EXPECT_EQ(ok("get_event", {{"id", e["id"]}})["contact_nickname"], "Ann");
  EXPECT_NE(fails("add_event_participant", {{"eventId", e["id"]}, {"contactId", ann["id"]}}).find("`role`"),
            std::string::npos);
  Json list = ok("list_event_participants", {{"event_id", e["id"]}, {"user_id", "local-default"}});
  ASSERT_EQ(list.size(), 1u);
  Json reminders = ok("list_reminders", {{"user_id", "local-default"}, {"event_id", e["id"]}});
  ASSERT_EQ(reminders.size(), 1u);
  EXPECT_EQ(reminders[0]["trigger_at"], "2030-06-15T09:45:00.000Z");
  EXPECT_EQ(
      ok("remove_event_participant", {{"event_id", e["id"]}, {"contact_id", ann["id"]}, {"user_id", "local-default"}}),
      Json());
  EXPECT_TRUE(ok("get_event", {{"id", e["id"]}})["contact_id"].is_null());
  EXPECT_EQ(fails("list_events", {{"user_id", "local-default"}, {"archived", true}}).substr(0, 12), "invalid args");
  EXPECT_EQ(fails("create_event",
                  {{"input", {{"user_id", "local-default"}, {"title", "t"}, {"type", "会议"}, {"start_at", "明天"}}}}),
            "无效的时间：“明天”");
  EXPECT_EQ(ok("delete_event", {{"id", e["id"]}}), Json());
  EXPECT_EQ(ok("delete_event", {{"id", e["id"]}}), Json());
  EXPECT_EQ(fails("get_event", {{"id", e["id"]}}), "Query returned no rows");
}

TEST_F(Planning, ArchiveCommandsAnswerTheirShapes) {
  ok("create_action", {{"input", {{"user_id", "local-default"}, {"title", "t"}}}});
  Json a = ok("list_actions", {{"user_id", "local-default"}})[0];
  ok("update_action", {{"input", {{"id", a["id"]}, {"status", "done"}, {"completed_at", "2020-01-01T00:00:00.000Z"}}}});
  Json p = ok("create_project", {{"input", {{"user_id", "local-default"}, {"title", "p"}, {"template", "sales"}}}});
  EXPECT_EQ(p["stage"], "线索");
  EXPECT_EQ(ok("list_project_stages", {{"template", "sales"}}),
            Json::parse(R"(["线索","商机","沟通","报价","丢单","中标"])"));
  EXPECT_EQ(fails("list_project_stages", {{"template", "event_prep"}}), "unknown template: event_prep");

  EXPECT_EQ(call("archive_sweep", {{"user_id", "anyone"}}).body, "1");
  EXPECT_FALSE(call("archive_sweep", Json::object()).ok);
  EXPECT_EQ(call("archive_counts", {{"user_id", "local-default"}}).body, R"({"action":1,"event":0,"project":0})");
  EXPECT_EQ(call("archive_summary", {{"user_id", "local-default"}}).body,
            R"({"action_30d":1,"event_30d":0,"project_30d":0})");
  EXPECT_EQ(ok("list_actions", {{"user_id", "local-default"}, {"archived", "1"}}).size(), 1u);
  EXPECT_EQ(call("bulk_unarchive", {{"user_id", "local-default"}, {"entity", "action"}}).body, R"({"unarchived":1})");
  EXPECT_EQ(ok("list_actions", {{"user_id", "local-default"}}).size(), 1u);
  ok("update_project", {{"input", {{"id", p["id"]}, {"archived_at", "2024-01-01T00:00:00.000Z"}}}});
  EXPECT_EQ(ok("unarchive_one", {{"user_id", "local-default"}, {"entity", "project"}, {"id", p["id"]}}), Json());
  EXPECT_TRUE(ok("get_project", {{"id", p["id"]}})["archived_at"].is_null());
  EXPECT_EQ(fails("unarchive_one", {{"user_id", "local-default"}, {"entity", "contact"}, {"id", p["id"]}}),
            "不支持的归档类型: contact");
}

TEST_F(Planning, ReminderCommands) {
  Json r =
      ok("create_reminder",
         {{"input", {{"user_id", "local-default"}, {"trigger_at", "2030-01-01T08:00:00+08:00"}, {"kind", "cadence"}}}});
  EXPECT_EQ(r["trigger_at"], "2030-01-01T00:00:00.000Z");
  EXPECT_EQ(r["kind"], "cadence");
  EXPECT_EQ(ok("dismiss_reminder", {{"id", r["id"]}}), Json());
  EXPECT_EQ(ok("list_reminders", {{"user_id", "local-default"}}).size(), 0u);
  EXPECT_EQ(ok("list_reminders", {{"user_id", "local-default"}, {"include_dismissed", true}}).size(), 1u);
  EXPECT_EQ(ok("update_reminder", {{"input", {{"id", r["id"]}, {"dismissed", false}}}})["dismissed"], false);
  EXPECT_EQ(ok("delete_reminder", {{"id", r["id"]}}), Json());
  EXPECT_EQ(ok("delete_reminder", {{"id", "missing"}}), Json());
  EXPECT_EQ(ok("dismiss_reminder", {{"id", "missing"}}), Json());
  EXPECT_EQ(
      fails("schedule_notification", {{"args", {{"trigger_at", "soon"}, {"title", "t"}, {"body", "b"}, {"tag", "x"}}}})
          .substr(0, 18),
      "trigger_at parse: ");
  EXPECT_NE(fails("fire_notification", {{"title", "t"}, {"body", "b"}}).find("`tag`"), std::string::npos);
}

}  // namespace
