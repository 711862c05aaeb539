// The planning commands through the dispatcher, as the front end calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/people_fixture.h"
#include "core/clock.h"
#include "framework/hooks.h"
#include "host/dispatcher.h"
#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

// Adds the failing half to the command fixture: the inherited ok and call cover commands that
// should succeed, while fails covers those that should be refused.
class Planning : public fixture::CommandTest {
 protected:
  // Runs one command and returns its error text for the caller to compare. A command that succeeds
  // by mistake fails the test here, with its name and answer, and its body still goes back, so the
  // rest of the test carries on.
  std::string fails(const std::string& name, const Json& args) {
    Reply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << ": " << r.body;
    return r.body;
  }
};

TEST_F(Planning, TheArchiveSweepIsAStartUpHook) {
  bool sweep_hook = false;
  // The flag is gathered with |= over the whole phase, so other hooks registered beside this one,
  // in whatever order, do not disturb the test.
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
                                 {"participant_contact_ids", Json::array()}}}});
  // The time is stored in UTC with milliseconds: 18:00 at +08:00 less eight hours is 10:00Z.
  EXPECT_EQ(e["start_at"], "2030-06-15T10:00:00.000Z");
  // No participant was chosen, and the answer leaves the key out instead of sending null.
  EXPECT_FALSE(e.contains("contact_nickname"));
  Json link = ok("add_event_participant", {{"eventId", e["id"]}, {"contactId", ann["id"]}, {"role", "guest"}});
  // "guest" is no role the command keeps: adding a participant turns it into "participant" and
  // goes on. A missing role is a different matter and is refused further down.
  EXPECT_EQ(link["role"], "participant");
  EXPECT_FALSE(link.contains("label"));
  // Linking the first participant also makes that person the event's contact, so get_event now
  // shows the nickname though the event itself was never updated.
  EXPECT_EQ(ok("get_event", {{"id", e["id"]}})["contact_nickname"], "Ann");
  EXPECT_NE(fails("add_event_participant", {{"eventId", e["id"]}, {"contactId", ann["id"]}}).find("`role`"),
            std::string::npos);
  Json list = ok("list_event_participants", {{"event_id", e["id"]}, {"user_id", "local-default"}});
  // The refused call for the same pair left no second link. The size is asserted because the
  // answers are indexed from here on.
  ASSERT_EQ(list.size(), 1u);
  Json reminders = ok("list_reminders", {{"user_id", "local-default"}, {"event_id", e["id"]}});
  ASSERT_EQ(reminders.size(), 1u);
  // The reminder came from reminder_lead_minutes at creation: 10:00Z less 15 minutes is 09:45Z.
  EXPECT_EQ(reminders[0]["trigger_at"], "2030-06-15T09:45:00.000Z");
  EXPECT_EQ(
      ok("remove_event_participant", {{"event_id", e["id"]}, {"contact_id", ann["id"]}, {"user_id", "local-default"}}),
      Json());
  // Taking away the last participant also clears the event's own contact.
  EXPECT_TRUE(ok("get_event", {{"id", e["id"]}})["contact_id"].is_null());
  // The archived filter is text ("1" in the archive test below), so a JSON boolean is refused.
  // Just the first 12 characters are compared, the length of "invalid args".
  EXPECT_EQ(fails("list_events", {{"user_id", "local-default"}, {"archived", true}}).substr(0, 12), "invalid args");
  EXPECT_EQ(fails("create_event",
                  {{"input", {{"user_id", "local-default"}, {"title", "t"}, {"type", "会议"}, {"start_at", "明天"}}}}),
            "无效的时间：“明天”");
  EXPECT_EQ(ok("delete_event", {{"id", e["id"]}}), Json());
  // Deleting an event that is already gone succeeds again with null, whereas reading it is an
  // error.
  EXPECT_EQ(ok("delete_event", {{"id", e["id"]}}), Json());
  EXPECT_EQ(fails("get_event", {{"id", e["id"]}}), "Query returned no rows");
}

// The contacts chosen in the event form stay the event's participants, so the start-up log moves
// each one's last contact to the event's end.
TEST_F(Planning, ChosenParticipantsAreKeptAndLogged) {
  auto person = [&](const char* name) {
    return ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", name}}}})["id"];
  };
  const Json ann = person("Ann"), bo = person("Bo"), cy = person("Cy");
  auto participants = [&](const Json& event) {
    std::vector<std::string> ids;
    // The ids keep the order in which the command lists the links, so comparing them pins the
    // order of the participants as well as who they are.
    for (const Json& l : ok("list_event_participants", {{"event_id", event["id"]}, {"user_id", "local-default"}}))
      ids.push_back(l["to_id"]);
    return ids;
  };
  // The event lies wholly in the past, from 26 to 25 hours ago, so that the start-up log at the
  // end of the test has a finished event to work on.
  const std::string start = clock::format_utc(clock::now() - std::chrono::hours(26));
  const std::string end = clock::format_utc(clock::now() - std::chrono::hours(25));
  Json e = ok("create_event", {{"input",
                                {{"user_id", "local-default"},
                                 {"title", "午饭"},
                                 {"type", "会面"},
                                 {"start_at", start},
                                 {"end_at", end},
                                 {"contact_id", ann},
                                 {"participant_contact_ids", {ann, bo}}}}});
  EXPECT_EQ(participants(e), (std::vector<std::string>{ann, bo}));
  EXPECT_EQ(ok("get_event", {{"id", e["id"]}})["contact_id"], ann);

  // One save of the event form: the contact and the participants it sends, and the participants
  // expected afterwards.
  struct Step {
    Json contact_id;
    Json chosen;
    std::vector<std::string> want;
  } steps[] = {
      {bo, {bo, cy}, {bo, cy}},                      // Ann's chip removed, Cy's added
      {bo, {bo}, {bo}},                              // Cy's removed
      {nullptr, Json::array(), {}},                  // none left
      {ann, {ann, bo, cy}, {ann, bo, cy}},           // all three again
  };
  // The steps build on one another, since each save replaces the participants the step before it
  // left on the same event.
  for (const auto& s : steps) {
    Json u = ok("update_event",
                {{"input", {{"id", e["id"]}, {"contact_id", s.contact_id}, {"participant_contact_ids", s.chosen}}}});
    EXPECT_EQ(participants(e), s.want) << s.chosen.dump();
    // The event's contact has to be the first participant, and null once none is left.
    EXPECT_EQ(u["contact_id"], s.want.empty() ? Json() : Json(s.want[0])) << s.chosen.dump();
  }

  // A contact deleted since it was chosen stays a participant when the event is saved again; a
  // contact that is not there cannot be newly chosen, and nothing of that save is kept.
  ok("delete_contact", {{"id", cy}});
  // Cy is deleted by now, yet the save goes through because Cy was a participant already.
  ok("update_event", {{"input", {{"id", e["id"]}, {"title", "午饭 2"}, {"participant_contact_ids", {ann, bo, cy}}}}});
  EXPECT_EQ(participants(e).size(), 3u);
  EXPECT_EQ(fails("update_event",
                  {{"input", {{"id", e["id"]}, {"title", "午饭 3"}, {"participant_contact_ids", {ann, "nobody"}}}}}),
            "联系人不存在或已删除：“nobody”");
  // The refused save also carried the title "午饭 3". Finding the older title shows that the whole
  // save was undone, not just its participants.
  EXPECT_EQ(ok("get_event", {{"id", e["id"]}})["title"], "午饭 2");
  EXPECT_EQ(participants(e).size(), 3u);
  EXPECT_EQ(fails("create_event", {{"input",
                                    {{"user_id", "local-default"},
                                     {"title", "不存在的人"},
                                     {"type", "会面"},
                                     {"start_at", start},
                                     {"participant_contact_ids", {"nobody"}}}}}),
            "联系人不存在或已删除：“nobody”");
  // A refused create gives back no id, so the event is looked for by its title among all that are
  // listed.
  for (const Json& listed : ok("list_events", {{"user_id", "local-default"}}))
    EXPECT_NE(listed["title"], "不存在的人");
  EXPECT_EQ(fails("update_event", {{"input", {{"id", e["id"]}, {"participant_contact_ids", {1}}}}}),
            "invalid args `input` for command `update_event`: participant_contact_ids: invalid type: integer `1`, "
            "expected a string");

  // Last met long before the event.
  ASSERT_TRUE(conn().execute("UPDATE Contact SET last_interaction_at = '2020-01-01T00:00:00.000Z'").ok());
  const HookRow* log = nullptr;
  // The hook is found by name, as its phase may hold others. The pointer must be asserted before
  // its function is called.
  for (const HookRow* r : HookTable::global().of(HookPhase::AutoLog))
    if (r->name == "auto_log") log = r;
  ASSERT_TRUE(log);
  HookContext ctx(state_);
  ctx.conn = &conn();
  // 604800 seconds are seven days, so an event that ended 25 hours ago falls inside the window.
  ctx.window_seconds = 604800;
  auto moved = log->fn(ctx);
  ASSERT_TRUE(moved.ok()) << moved.error_text();
  for (const Json& id : {ann, bo}) EXPECT_EQ(ok("get_contact", {{"id", id}})["last_interaction_at"], end);
}

TEST_F(Planning, ArchiveCommandsAnswerTheirShapes) {
  ok("create_action", {{"input", {{"user_id", "local-default"}, {"title", "t"}}}});
  Json a = ok("list_actions", {{"user_id", "local-default"}})[0];
  // A completion date years back makes this action old enough for the sweep to archive.
  ok("update_action", {{"input", {{"id", a["id"]}, {"status", "done"}, {"completed_at", "2020-01-01T00:00:00.000Z"}}}});
  Json p = ok("create_project", {{"input", {{"user_id", "local-default"}, {"title", "p"}, {"template", "sales"}}}});
  // A new project starts in the first stage of its template, the head of the list checked next.
  EXPECT_EQ(p["stage"], "线索");
  EXPECT_EQ(ok("list_project_stages", {{"template", "sales"}}),
            Json::parse(R"(["线索","商机","沟通","报价","丢单","中标"])"));
  EXPECT_EQ(fails("list_project_stages", {{"template", "event_prep"}}), "unknown template: event_prep");

  // The action belongs to local-default but the sweep is asked for by "anyone" and still archives
  // it: user_id is required, as the next call shows, but does not narrow the sweep.
  EXPECT_EQ(call("archive_sweep", {{"user_id", "anyone"}}).body, "1");
  EXPECT_FALSE(call("archive_sweep", Json::object()).ok);
  // Raw bodies are compared here, not parsed JSON, which pins the order of the keys too.
  EXPECT_EQ(call("archive_counts", {{"user_id", "local-default"}}).body, R"({"action":1,"event":0,"project":0})");
  EXPECT_EQ(call("archive_summary", {{"user_id", "local-default"}}).body,
            R"({"action_30d":1,"event_30d":0,"project_30d":0})");
  EXPECT_EQ(ok("list_actions", {{"user_id", "local-default"}, {"archived", "1"}}).size(), 1u);
  EXPECT_EQ(call("bulk_unarchive", {{"user_id", "local-default"}, {"entity", "action"}}).body, R"({"unarchived":1})");
  EXPECT_EQ(ok("list_actions", {{"user_id", "local-default"}}).size(), 1u);
  // The sweep did not take this project, so its archive date is written by hand to give
  // unarchive_one something to clear.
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
  // A dismissed reminder is hidden, not removed: it leaves the plain list, returns with
  // include_dismissed, and can be made live again by an update.
  EXPECT_EQ(ok("list_reminders", {{"user_id", "local-default"}}).size(), 0u);
  EXPECT_EQ(ok("list_reminders", {{"user_id", "local-default"}, {"include_dismissed", true}}).size(), 1u);
  EXPECT_EQ(ok("update_reminder", {{"input", {{"id", r["id"]}, {"dismissed", false}}}})["dismissed"], false);
  EXPECT_EQ(ok("delete_reminder", {{"id", r["id"]}}), Json());
  // An unknown id is no error for delete or dismiss.
  EXPECT_EQ(ok("delete_reminder", {{"id", "missing"}}), Json());
  EXPECT_EQ(ok("dismiss_reminder", {{"id", "missing"}}), Json());
  // The 18 characters compared are the command's own prefix. What follows is the parser's wording
  // and is left open.
  EXPECT_EQ(
      fails("schedule_notification", {{"args", {{"trigger_at", "soon"}, {"title", "t"}, {"body", "b"}, {"tag", "x"}}}})
          .substr(0, 18),
      "trigger_at parse: ");
  EXPECT_NE(fails("fire_notification", {{"title", "t"}, {"body", "b"}}).find("`tag`"), std::string::npos);
}

}  // namespace
