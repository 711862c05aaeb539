// The people commands end to end through the dispatcher, as the front end calls them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "business/keep_in_touch.h"
#include "business/people_fixture.h"
#include "business/reminder.h"
#include "core/clock.h"
#include "framework/hooks.h"
#include "host/dispatcher.h"
#include "support/command_fixture.h"

using namespace lumaret;
using Json = nlohmann::json;

namespace {

// Only names the suite; the tests reach into the base fixture's db_ and state_ when a command
// alone cannot set up a case.
class People : public fixture::CommandTest {
 protected:
};

// The names come out sorted, not in the order of the answer, so this serves to count members and
// not to check their order.
std::vector<std::string> keys(const Json& obj) {
  std::vector<std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(People, StartUpHooksRunThePeoplePasses) {
  // High importance gives the contact a cadence, so the keep-in-touch pass has one contact to
  // count, while the auto-log pass finds nothing to log.
  ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}, {"importance", "high"}}}});
  struct Case {
    HookPhase phase;
    const char* name;
    int64_t want;
  } cases[] = {{HookPhase::KeepInTouch, "keep_in_touch", 1}, {HookPhase::AutoLog, "auto_log", 0}};
  for (const auto& k : cases) {
    // The row is looked up by phase and name, so a pass that was never registered leaves this null
    // and fails with its name instead of being skipped.
    const HookRow* row = nullptr;
    for (const HookRow* r : HookTable::global().of(k.phase))
      if (r->name == k.name) row = r;
    ASSERT_TRUE(row) << k.name;
    HookContext ctx(state_);
    // The pass gets its connection and its window from the context, so both are set before it is
    // called; 604800 seconds are 7 days of 86400.
    ctx.conn = &db_->unlocked_connection();
    ctx.window_seconds = 604800;
    auto n = row->fn(ctx);
    ASSERT_TRUE(n.ok()) << n.error_text();
    EXPECT_EQ(*n, k.want) << k.name;
  }
}

TEST_F(People, ContactInteractionPageAndDelete) {
  // participant_contact_ids is no field of a contact: the command must pass over it and not refuse
  // the input.
  Json ann = ok("create_contact", {{"input",
                                    {{"user_id", "local-default"},
                                     {"nickname", "Ann"},
                                     {"importance", "high"},
                                     {"tag_ids", {"tag-seed-friend", "tag-seed-colleague"}},
                                     {"participant_contact_ids", {"ignored"}}}}});
  // nlohmann's object keeps keys sorted, so the member order is checked on the raw text.
  Reply raw = call("get_contact", {{"id", ann["id"]}});
  ASSERT_TRUE(raw.ok);
  // Each search starts where the last key was found, so a key that comes too early is not found
  // and the test fails. The quotes are part of the pattern; without them "name" would match inside
  // "nickname".
  size_t at = 0;
  // clang-format off
  for (const char* k : {"\"id\"", "\"user_id\"", "\"nickname\"", "\"name\"", "\"company\"", "\"title\"",
                        "\"address\"", "\"email\"", "\"phone\"", "\"wechat\"", "\"importance\"",
                        "\"last_interaction_at\"", "\"keep_in_touch_cadence_days\"", "\"created_at\"",
                        "\"updated_at\"", "\"deleted_at\"", "\"tags\"", "\"avatar_storage_key\"", "\"avatar_mime\"",
                        "\"avatar_width\"", "\"avatar_height\"", "\"avatar_alt_text\""}) {
    // clang-format on
    size_t p = raw.body.find(k, at);
    ASSERT_NE(p, std::string::npos) << k << " in " << raw.body;
    at = p;
  }
  ASSERT_EQ(ann["tags"].size(), 2u);
  // The tags were sent as friend, then colleague, and come back the other way round: the order of
  // tag_ids does not decide the order of the answer.
  EXPECT_EQ(ann["tags"][0]["name"], "同事");
  EXPECT_EQ(ann["tags"][1]["name"], "朋友");
  EXPECT_TRUE(ann["name"].is_null());
  EXPECT_TRUE(ann["keep_in_touch_cadence_days"].is_null());

  Json bo = ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Bo"}}}});
  EXPECT_EQ(bo["importance"], "low");

  // The caller cannot choose the source: "event" is sent, yet the row says "manual" and source_ref
  // is not in the answer. The year 2099 lies after the contact's creation, so this meeting becomes
  // its latest.
  Json it = ok("create_interaction", {{"input",
                                       {{"user_id", "local-default"},
                                        {"contact_id", ann["id"]},
                                        {"occurred_at", "2099-01-01T00:00:00.000Z"},
                                        {"channel", "微信"},
                                        {"summary", "coffee"},
                                        {"source", "event"},
                                        {"source_ref", "x"}}}});
  EXPECT_EQ(it["contact_nickname"], "Ann");
  EXPECT_EQ(it["source"], "manual");
  EXPECT_FALSE(it.contains("source_ref"));
  EXPECT_TRUE(it["action_id"].is_null());
  EXPECT_EQ(ok("get_interaction", {{"id", it["id"]}})["summary"], "coffee");
  // Creating the interaction also moved the contact's own last_interaction_at, which the default
  // sort below relies on.
  EXPECT_EQ(ok("get_contact", {{"id", ann["id"]}})["last_interaction_at"], "2099-01-01T00:00:00.000Z");
  EXPECT_EQ(
      ok("list_interactions", {{"user_id", "local-default"}, {"contact_id", ann["id"]}, {"limit", nullptr}}).size(),
      1u);

  // Default sort: Ann (met in 2099) first; page by the sort key and id.
  Json page = ok("list_contacts", {{"p", {{"user_id", "local-default"}, {"limit", 1}}}});
  ASSERT_TRUE(page.is_array());
  // The page is a pair: the rows, and whether more follow. With a limit of 1 and two contacts the
  // flag is true.
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0][0]["nickname"], "Ann");
  EXPECT_EQ(page[1], true);
  // The cursor is built from the last row shown, as its time, a comma and its id. The next page
  // starts after that row, so it holds Bo alone and its flag is false.
  std::string cursor = page[0][0]["last_interaction_at"].get<std::string>() + "," + page[0][0]["id"].get<std::string>();
  page = ok("list_contacts", {{"p", {{"user_id", "local-default"}, {"limit", 1}, {"cursor", cursor}}}});
  EXPECT_EQ(page[0][0]["nickname"], "Bo");
  EXPECT_EQ(page[1], false);

  Json upd = ok("update_contact", {{"input", {{"id", bo["id"]}, {"company", "Acme"}, {"name", nullptr}}}});
  EXPECT_EQ(upd["company"], "Acme");

  // A delete that succeeds has the body "null". Reading the contact afterwards is an error, unlike
  // get_note, which answers null for a deleted note.
  Reply del = call("delete_contact", {{"id", bo["id"]}});
  EXPECT_TRUE(del.ok);
  EXPECT_EQ(del.body, "null");
  Reply gone = call("get_contact", {{"id", bo["id"]}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.body, "Query returned no rows");
  EXPECT_EQ(ok("list_contacts", {{"p", {{"user_id", "local-default"}}}})[0].size(), 1u);

  // Only the id and the changed field are sent; the others may be left out.
  EXPECT_EQ(ok("update_interaction", {{"input", {{"id", it["id"]}, {"channel", "电话"}}}})["channel"], "电话");
  EXPECT_EQ(call("delete_interaction", {{"id", it["id"]}}).body, "null");
  EXPECT_EQ(call("get_interaction", {{"id", it["id"]}}).body, "Query returned no rows");
}

TEST_F(People, Tags) {
  Json t = ok("create_tag", {{"input", {{"user_id", "local-default"}, {"name", "abc"}}}});
  EXPECT_EQ(keys(t).size(), 6u);
  // No colour was sent: it follows from the name. Renaming the tag from "abc" to "a" therefore
  // changes the colour as well.
  EXPECT_EQ(t["color"], "#f43f5e");
  EXPECT_EQ(ok("update_tag", {{"input", {{"id", t["id"]}, {"name", "a"}}}})["color"], "#a855f7");
  // The database starts with four tags of its own, so the new one makes five and its deletion
  // brings back four.
  EXPECT_EQ(ok("list_tags", {{"user_id", "local-default"}}).size(), 5u);
  EXPECT_EQ(call("delete_tag", {{"id", t["id"]}}).body, "null");
  EXPECT_EQ(ok("list_tags", {{"user_id", "local-default"}}).size(), 4u);
  // 朋友 is one of the tags already there. The database's own message reaches the caller unchanged
  // here, while a clash of e-mail addresses is put into words.
  Reply dup = call("create_tag", {{"input", {{"user_id", "local-default"}, {"name", "朋友"}}}});
  EXPECT_FALSE(dup.ok);
  EXPECT_EQ(dup.body, "UNIQUE constraint failed: Tag.user_id, Tag.name");
}

// A missing key and a null value get different messages, and a limit of 2.5 is refused, not
// rounded. The time "later" passes as a string and is refused only by the command's own rule, so
// its message has no "invalid args" prefix.
TEST_F(People, ArgumentAndStateErrors) {
  struct Case {
    const char* command;
    Json args;
    std::string want;
  } cases[] = {
      {"get_contact", Json::object(),
       "invalid args `id` for command `get_contact`: command get_contact missing required key id"},
      {"get_contact",
       {{"id", nullptr}},
       "invalid args `id` for command `get_contact`: invalid type: null, expected a string"},
      {"create_contact",
       {{"input", {{"user_id", "local-default"}}}},
       "invalid args `input` for command `create_contact`: missing field `nickname`"},
      {"list_contacts", Json::object(),
       "invalid args `p` for command `list_contacts`: command list_contacts missing required key p"},
      {"create_interaction",
       {{"input", {{"user_id", "local-default"}, {"occurred_at", "later"}, {"summary", "s"}}}},
       "无效的时间：“later”"},
      {"list_interactions",
       {{"user_id", "local-default"}, {"limit", 2.5}},
       "invalid args `limit` for command `list_interactions`: invalid type: floating point `2.5`, expected i64"},
  };
  for (const auto& k : cases) {
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command;
    EXPECT_EQ(r.body, k.want) << k.command;
  }
  // Poisoning comes after the table because commands that need the database fail from here on.
  db_->poison_for_tests();
  EXPECT_EQ(call("list_tags", {{"user_id", "local-default"}}).body, "poisoned lock: another task failed inside");
  // The arguments are empty too, yet the message names the state and not the missing id: the state
  // is checked first.
  state_.db = nullptr;
  EXPECT_EQ(call("delete_tag", Json::object()).body,
            "state not managed for field `db` on command `delete_tag`. You must call `.manage()` before using this "
            "command");
}

}  // namespace

TEST_F(People, AContactNeverMetIsListedWithANullTime) {
  Json ann = ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Ann"}}}});
  ok("create_contact", {{"input", {{"user_id", "local-default"}, {"nickname", "Bo"}}}});
  // A new contact starts with a last_interaction_at, so the null has to be written by SQL.
  ASSERT_TRUE(db_->unlocked_connection()
                  .execute("UPDATE Contact SET last_interaction_at = NULL WHERE id = ?1", ann["id"].get<std::string>())
                  .ok());
  Json page = ok("list_contacts", {{"p", {{"user_id", "local-default"}}}});
  ASSERT_EQ(page[0].size(), 2u);
  // The contact without a time sorts after the one that has a time, and it must still be listed,
  // not dropped by the comparison on the sort key.
  EXPECT_EQ(page[0][1]["id"], ann["id"]);
  EXPECT_TRUE(page[0][1]["last_interaction_at"].is_null());
  EXPECT_TRUE(ok("get_contact", {{"id", ann["id"]}})["last_interaction_at"].is_null());
}

// A value of megabytes in an integer or time field comes back as its first 200 characters and "…",
// and an unknown command's name is shown with a NUL written out.
TEST_F(People, ErrorTextsCutHugeValues) {
  const std::string huge(10 * 1024 * 1024, '7');
  // The three bytes are the UTF-8 form of "…". The last case in the table sends exactly 200
  // characters, which come back whole and without the mark, so the cut begins at 201.
  const std::string cut = std::string(200, '7') + "\xE2\x80\xA6";
  struct Case {
    const char* command;
    Json args;
    std::string want;
  } cases[] = {
      {"list_interactions",
       {{"user_id", "local-default"}, {"limit", huge}},
       "invalid args `limit` for command `list_interactions`: invalid type: string \"" + cut + "\", expected i64"},
      {"create_interaction",
       {{"input", {{"user_id", "local-default"}, {"occurred_at", huge}, {"summary", "s"}}}},
       "无效的时间：“" + cut + "”"},
      {"create_interaction",
       {{"input", {{"user_id", "local-default"}, {"occurred_at", std::string(200, '7')}, {"summary", "s"}}}},
       "无效的时间：“" + std::string(200, '7') + "”"},
  };
  for (const auto& k : cases) {
    Reply r = call(k.command, k.args);
    EXPECT_FALSE(r.ok) << k.command;
    EXPECT_EQ(r.body, k.want) << k.command;
  }
  // The length is given because a plain literal would end at the NUL and name the real
  // get_contact: 11 letters, the NUL and the x make 13.
  EXPECT_EQ(call(std::string("get_contact\0x", 13), Json::object()).body, "Command get_contact\\u{0}x not found");
  EXPECT_EQ(call(huge, Json::object()).body, "Command " + cut + " not found");
}

namespace {

// Takes the fields by value, so adding the user leaves the caller's copy as it was, and wraps them
// under the "input" key.
Json contact_input(Json fields) {
  fields["user_id"] = "local-default";
  return {{"input", fields}};
}

// A contact that starts with a cadence is owed its keep-in-touch reminder at once, not after the
// next edit or start.
TEST_F(People, ANewContactWithACadenceHasItsReminderAtOnce) {
  // High importance stands for 30 days and medium for 90. A cadence given outright applies even at
  // the default low importance, and low without a cadence gets no reminder.
  struct Case {
    Json fields;
    int days;  // 0: no reminder
  } cases[] = {
      {{{"nickname", "高"}, {"importance", "high"}}, 30},
      {{{"nickname", "中"}, {"importance", "medium"}}, 90},
      {{{"nickname", "七天"}, {"keep_in_touch_cadence_days", 7}}, 7},
      {{{"nickname", "低"}}, 0},
  };
  for (const auto& k : cases) {
    Json c = ok("create_contact", contact_input(k.fields));
    // Stays null when the contact has no keep-in-touch reminder, which is the expected outcome for
    // a case with 0 days.
    Json kit;
    for (const Json& r : ok("list_reminders", {{"user_id", "local-default"}, {"contact_id", c["id"]}}))
      if (r["kind"] == "keep_in_touch") kit = r;
    if (k.days == 0) {
      EXPECT_TRUE(kit.is_null()) << k.fields.dump();
      continue;
    }
    ASSERT_FALSE(kit.is_null()) << k.fields.dump();
    // The reminder counts from the last interaction, not from the time of the check: a cadence of
    // 7 falls exactly 168 hours after last_interaction_at.
    auto met = clock::parse(c["last_interaction_at"].get<std::string>());
    EXPECT_EQ(kit["trigger_at"], clock::format_utc(*met + std::chrono::hours(24 * k.days))) << k.fields.dump();
  }
}

// The unique key on a user's e-mail addresses is explained in words, naming who holds the address.
TEST_F(People, ASecondContactWithOneEmailIsToldWhoHasIt) {
  // Creating and updating must give the same text, so both are compared with this one string.
  const std::string taken = "邮箱“ann@example.com”已被联系人“Ann”使用，请换一个邮箱";
  Json ann = ok("create_contact", contact_input({{"nickname", "Ann"}, {"email", "ann@example.com"}}));
  Json bo = ok("create_contact", contact_input({{"nickname", "Bo"}}));
  Reply twice = call("create_contact", contact_input({{"nickname", "Ann2"}, {"email", "ann@example.com"}}));
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.body, taken);
  Reply moved = call("update_contact", {{"input", {{"id", bo["id"]}, {"email", "ann@example.com"}}}});
  EXPECT_FALSE(moved.ok);
  EXPECT_EQ(moved.body, taken);
  // The refused update must leave nothing behind: Bo still has no address.
  EXPECT_TRUE(ok("get_contact", {{"id", bo["id"]}})["email"].is_null());
  // Sending a contact's own address back is no clash, and a deleted contact holds no address.
  EXPECT_EQ(ok("update_contact", {{"input", {{"id", ann["id"]}, {"email", "ann@example.com"}}}})["email"],
            "ann@example.com");
  // Ann has to go first: while she exists, the same update is refused, as above.
  ok("delete_contact", {{"id", ann["id"]}});
  EXPECT_EQ(ok("update_contact", {{"input", {{"id", bo["id"]}, {"email", "ann@example.com"}}}})["email"],
            "ann@example.com");
}

// Deleting a contact ends every reminder of it, so none fires later as a notification.
TEST_F(People, DeletingAContactEndsItsReminders) {
  Json ann = ok("create_contact", contact_input({{"nickname", "Ann"}, {"importance", "high"}}));
  Json bo = ok("create_contact", contact_input({{"nickname", "Bo"}, {"importance", "high"}}));
  // With the keep-in-touch reminder that high importance brings, each contact now has two. The
  // date in 2020 makes this one long due.
  for (const Json& c : {ann, bo})
    ok("create_reminder", {{"input",
                            {{"user_id", "local-default"},
                             {"contact_id", c["id"]},
                             {"trigger_at", "2020-01-01T00:00:00.000Z"},
                             {"kind", "time"}}}});
  ok("delete_contact", {{"id", ann["id"]}});
  // Dismissed reminders are asked for too, so an empty list shows that Ann's are gone and not just
  // marked as dismissed.
  EXPECT_TRUE(
      ok("list_reminders", {{"user_id", "local-default"}, {"contact_id", ann["id"]}, {"include_dismissed", true}})
          .empty());
  EXPECT_EQ(ok("list_reminders", {{"user_id", "local-default"}, {"contact_id", bo["id"]}}).size(), 2u);
  // Looks at the pending list itself, across contacts. Bo's two reminders must both be in it,
  // which shows that the deletion took Ann's and no others.
  auto pending = db_->with([](sql::Connection& c) { return reminder::list_pending_reminders(c); });
  ASSERT_TRUE(pending.ok()) << pending.error_text();
  // A reminder may have no contact; it then compares as an empty string, which no contact's id
  // equals.
  for (const auto& r : *pending) EXPECT_NE(r.contact_id.value_or(""), ann["id"].get<std::string>());
  EXPECT_EQ(pending->size(), 2u);
}

// The keep-in-touch reminders name the most overdue people among every contact with a cadence,
// however many others were met since.
TEST_F(People, KeepInTouchRemindersListTheMostOverdueFirst) {
  std::vector<std::string> overdue;
  for (const char* name : {"老友甲", "老友乙", "老友丙"}) {
    Json c = ok("create_contact", contact_input({{"nickname", name}, {"importance", "high"}}));
    overdue.push_back(c["id"]);
    // Sixty days back with a 30-day cadence leaves the contact about 30 days overdue. The SQL
    // bypasses the commands, so the reminder keeps its old time until it is rescheduled below.
    auto moved = conn().execute("UPDATE Contact SET last_interaction_at = ?1 WHERE id = ?2",
                                clock::format_utc(clock::now() - std::chrono::hours(24 * 60)), overdue.back());
    ASSERT_TRUE(moved.ok());
    ASSERT_TRUE(keep_in_touch::reschedule_contact_in_tx(conn(), overdue.back()).ok());
  }
  // Medium importance puts these reminders 90 days after the last interaction, far behind the
  // three overdue ones. There are 200 of them, so a list that took the newest first, or cut before
  // sorting, would lose the old friends.
  for (int i = 0; i < 200; ++i)
    ok("create_contact", contact_input({{"nickname", "新朋友" + std::to_string(i)}, {"importance", "medium"}}));
  // The limit of 5 leaves room for the three overdue people and two of the others, 203 reminders
  // in all.
  Json due = ok("list_reminders",
                {{"user_id", "local-default"}, {"kind", "keep_in_touch"}, {"include_dismissed", true}, {"limit", 5}});
  ASSERT_EQ(due.size(), 5u);
  // The three come in the order they were made, since the clock is read afresh for each one.
  for (size_t i = 0; i < overdue.size(); ++i) EXPECT_EQ(due[i]["contact_id"], overdue[i]) << i;

  // Neither a contact nor a kind is sent. The filter on "time" must keep out the 203 keep-in-touch
  // reminders.
  ok("create_reminder", {{"input", {{"user_id", "local-default"}, {"trigger_at", "2020-01-01T00:00:00Z"}}}});
  for (const Json& r : ok("list_reminders", {{"user_id", "local-default"}, {"kind", "time"}}))
    EXPECT_EQ(r["kind"], "time");
  // An unknown kind is refused by name and not answered with an empty list.
  EXPECT_EQ(call("list_reminders", {{"user_id", "local-default"}, {"kind", "soon"}}).body,
            "invalid args `kind` for command `list_reminders`: unknown reminder kind `soon`");
}

}  // namespace
