// Emptying fields through the updates: every field an edit form can empty ends NULL (as on a record
// created without it), the fields not sent keep their values, and an event emptied of its lead or
// its contact loses its time reminder or its participants with it.
#include <gtest/gtest.h>

#include "business/action.h"
#include "business/contact.h"
#include "business/event.h"
#include "business/interaction.h"
#include "business/participant.h"
#include "business/people_fixture.h"
#include "business/project.h"
#include "business/reminder.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// Each test starts with two contacts and a project that has both dates set, so that there is
// something to empty. Values are mostly read back from the table, since the returned record alone
// would not show what was stored.
class ClearFields : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::put_contact(conn(), {.id = "c1", .nickname = "Ann"});
    fixture::put_contact(conn(), {.id = "c2", .nickname = "Bob"});
    CreateProjectInput p;
    p.user_id = "local-default";
    p.title = "项目";
    p.template_ = "general";
    p.start_at = "2024-06-01T00:00:00.000Z";
    p.due_at = "2024-07-01T00:00:00.000Z";
    project_ = project::insert_project(conn(), p).value();
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // The columns as SQL sees them, NULL written "<null>", joined by "|".
  std::string columns(const std::string& table, const std::string& cols, const std::string& id) {
    std::string expr;
    size_t start = 0;
    // Splits the list at its commas and wraps each name: "a,b" becomes IFNULL(a, '<null>') || '|'
    // || IFNULL(b, '<null>'). Without the wrapping, one NULL column would turn the whole joined
    // text into NULL. Names go into the SQL as they are, so a column expression containing a comma
    // would be cut apart.
    for (;;) {
      size_t comma = cols.find(',', start);
      std::string col = cols.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      expr += (expr.empty() ? "" : " || '|' || ") + ("IFNULL(" + col + ", '<null>')");
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return fixture::text_of(conn(), "SELECT " + expr + " FROM \"" + table + "\" WHERE id = ?1", id);
  }
  int64_t count(const std::string& sql) { return conn().query_int(sql).value(); }

  std::unique_ptr<Database> db_;
  Project project_;
};

TEST_F(ClearFields, ContactTextsAndTags) {
  // Creates a contact with every clearable text filled and two tags, so that a field the update
  // fails to empty shows up.
  auto full = [&](const std::string& nickname, const std::string& email) {
    CreateContactInput in;
    in.user_id = "local-default";
    in.nickname = nickname;
    in.name = "李雷";
    in.company = "ACME";
    in.title = "工程师";
    in.address = "北京";
    in.email = email;
    in.phone = "110";
    in.wechat = "wx";
    in.importance = "high";
    in.tag_ids = {"tag-seed-friend", "tag-seed-family"};
    return contact::insert_contact(conn(), in).value();
  };
  const std::string texts = "name,company,title,address,email,phone,wechat";
  // The first contact stays in the table, already emptied, while the second goes through the same
  // steps. That is what brings two contacts without an e-mail together: a unique index in SQLite
  // accepts many NULLs, but two empty texts would collide.
  for (const auto& [nickname, email] : {std::pair{"小李", "a@example.com"}, std::pair{"小王", "b@example.com"}}) {
    Contact c = full(nickname, email);
    // Untouched keys keep their values.
    UpdateContactInput some;
    some.id = c.id;
    some.phone = "120";
    ASSERT_TRUE(contact::update_contact_fields(conn(), some).ok());
    EXPECT_EQ(columns("Contact", texts, c.id), "李雷|ACME|工程师|北京|" + std::string(email) + "|120|wx");

    UpdateContactInput in;
    in.id = c.id;
    // The loop goes over pointers because a braced list of the fields themselves would hold
    // copies, and clearing those would leave `in` untouched.
    for (auto* f : {&in.name, &in.company, &in.title, &in.address, &in.email, &in.phone, &in.wechat})
      *f = Clearable<std::string>::cleared();
    // An empty list that is present removes all tags; leaving the member unset would not ask for
    // any change.
    in.tag_ids = std::vector<std::string>{};
    auto r = contact::update_contact_fields(conn(), in);
    // Two contacts without an e-mail do not meet in the unique e-mail key.
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(columns("Contact", texts, c.id), "<null>|<null>|<null>|<null>|<null>|<null>|<null>");
    // Neither field was sent, so both must outlast an update that empties everything around them.
    EXPECT_EQ(columns("Contact", "nickname,importance", c.id), std::string(nickname) + "|high");
    EXPECT_TRUE(r->tags.empty());
    EXPECT_FALSE(r->company);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ContactTag WHERE contact_id = '" + c.id + "'"), 0);
  }
}

TEST_F(ClearFields, InteractionChannel) {
  CreateInteractionInput in;
  in.user_id = "local-default";
  in.contact_id = "c1";
  in.occurred_at = "2024-06-01T00:00:00.000Z";
  in.channel = "电话";
  in.summary = "聊了";
  Interaction i = interaction::insert_interaction(conn(), in).value();
  UpdateInteractionInput up;
  up.id = i.id;
  up.summary = "改";
  ASSERT_TRUE(interaction::update_interaction_fields(conn(), up).ok());
  EXPECT_EQ(columns("Interaction", "channel,summary,contact_id", i.id), "电话|改|c1");
  // The same input is used again, so this update sends the summary once more along with the
  // cleared channel.
  up.channel = Clearable<std::string>::cleared();
  auto r = interaction::update_interaction_fields(conn(), up);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_FALSE(r->channel);
  EXPECT_EQ(columns("Interaction", "channel,summary,contact_id", i.id), "<null>|改|c1");
}

TEST_F(ClearFields, ActionCategoryDueContactProject) {
  CreateActionInput in;
  in.user_id = "local-default";
  in.title = "发邮件";
  in.category = "工作";
  in.due_at = "2024-06-02T00:00:00.000Z";
  in.contact_id = "c1";
  in.project_id = project_.id;
  Action a = action::insert_action(conn(), in).value();
  const std::string cols = "category,due_at,contact_id,project_id";
  UpdateActionInput up;
  up.id = a.id;
  // Sending only the status first shows that unset fields are kept; the columns are then cleared
  // through the same input.
  up.status = "open";
  ASSERT_TRUE(action::update_action_fields(conn(), up).ok());
  EXPECT_EQ(columns("Action", cols, a.id), "工作|2024-06-02T00:00:00.000Z|c1|" + project_.id);
  for (auto* f : {&up.category, &up.due_at, &up.contact_id, &up.project_id}) *f = Clearable<std::string>::cleared();
  auto r = action::update_action_fields(conn(), up);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(columns("Action", cols, a.id), "<null>|<null>|<null>|<null>");
  EXPECT_EQ(columns("Action", "title,status", a.id), "发邮件|open");
  // The nickname and project title are looked up through the two ids, so they must disappear from
  // the answer once the ids are NULL.
  EXPECT_FALSE(r->contact_nickname);
  EXPECT_FALSE(r->project_title);
}

// Clearing the contact and archiving arrive in one update. The Interaction must follow the cleared
// value and not fall back to the stored c1, as it would if the contact had merely been left unset.
TEST_F(ClearFields, ArchivingAnActionWhoseContactIsEmptiedNamesNoContact) {
  CreateActionInput in;
  in.user_id = "local-default";
  in.title = "t";
  in.contact_id = "c1";
  Action a = action::insert_action(conn(), in).value();
  UpdateActionInput up;
  up.id = a.id;
  up.contact_id = Clearable<std::string>::cleared();
  up.archived_at = "2024-06-01T00:00:00.000Z";
  ASSERT_TRUE(action::update_action_fields(conn(), up).ok());
  EXPECT_EQ(fixture::text_of(conn(), "SELECT IFNULL(contact_id, '<null>') FROM Interaction WHERE action_id = ?1", a.id),
            "<null>");
}

TEST_F(ClearFields, ProjectDates) {
  UpdateProjectInput up;
  up.id = project_.id;
  up.title = "改名";
  ASSERT_TRUE(project::update_project_fields(conn(), up).ok());
  EXPECT_EQ(columns("Project", "start_at,due_at", project_.id), "2024-06-01T00:00:00.000Z|2024-07-01T00:00:00.000Z");
  // Both dates are cleared with the title still set in the input, so one update carries new values
  // and cleared ones together.
  up.start_at = Clearable<std::string>::cleared();
  up.due_at = Clearable<std::string>::cleared();
  auto r = project::update_project_fields(conn(), up);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_FALSE(r->start_at);
  EXPECT_EQ(columns("Project", "start_at,due_at,title", project_.id), "<null>|<null>|改名");
}

// Adds an event with every clearable field except the contact filled. The contact is set later, by
// adding participants.
class ClearEventFields : public ClearFields {
 protected:
  Event create() {
    CreateEventInput in;
    in.user_id = "local-default";
    in.title = "周会";
    in.type = "会议";
    in.start_at = "2024-06-15T10:00:00.000Z";
    in.end_at = "2024-06-15T11:00:00.000Z";
    in.location = "会议室";
    in.project_id = project_.id;
    // A lead of 15 minutes makes the insert create a time reminder, here for 09:45Z on 15 June.
    in.reminder_lead_minutes = 15;
    return event::insert_event(conn(), in).value();
  }
  // The time reminders still live (one that goes is marked deleted, so that the mark travels).
  int64_t time_reminders(const std::string& event_id) {
    return count("SELECT COUNT(*) FROM Reminder WHERE kind = 'time' AND deleted_at IS NULL AND event_id = '" +
                 event_id + "'");
  }
};

TEST_F(ClearEventFields, EndLocationProjectLeadAndParticipants) {
  FixedClock clock("2024-06-01T00:00:00.000Z");
  Event e = create();
  ASSERT_TRUE(participant::add_participant(conn(), e.id, "c1", "organizer").ok());
  ASSERT_TRUE(participant::add_participant(conn(), e.id, "c2", "participant").ok());
  const std::string cols = "end_at,location,contact_id,project_id,reminder_lead_minutes";
  // The event was created without a contact; adding the organizer c1 has filled contact_id. These
  // two ASSERTs secure the starting state, because the checks for emptiness below would prove
  // nothing if the fields had never been set.
  ASSERT_EQ(columns("Event", cols, e.id), "2024-06-15T11:00:00.000Z|会议室|c1|" + project_.id + "|15");
  ASSERT_EQ(time_reminders(e.id), 1);

  UpdateEventInput up;
  up.id = e.id;
  up.title = "周会（改）";
  ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
  EXPECT_EQ(columns("Event", cols, e.id), "2024-06-15T11:00:00.000Z|会议室|c1|" + project_.id + "|15");
  // An update of the title alone must leave both participants in place.
  EXPECT_EQ(participant::list_participants(conn(), e.id, "local-default")->size(), 2u);

  for (auto* f : {&up.end_at, &up.location, &up.contact_id, &up.project_id}) *f = Clearable<std::string>::cleared();
  // Cleared apart from the loop above because its value is a number, and the pointers in that list
  // must share one type.
  up.reminder_lead_minutes = Clearable<int64_t>::cleared();
  auto r = event::update_event_fields(conn(), up);
  ASSERT_TRUE(r.ok()) << r.error_text();
  EXPECT_EQ(columns("Event", cols, e.id), "<null>|<null>|<null>|<null>|<null>");
  EXPECT_EQ(columns("Event", "title,start_at", e.id), "周会（改）|2024-06-15T10:00:00.000Z");
  EXPECT_FALSE(r->contact_nickname);
  EXPECT_FALSE(r->project_title);
  // Emptying the contact removes all participants, including c2, who was never the event's
  // contact.
  EXPECT_TRUE(participant::list_participants(conn(), e.id, "local-default")->empty());
  EXPECT_EQ(time_reminders(e.id), 0);
}

TEST_F(ClearEventFields, NoReminderNeverFires) {
  // Declared outside the block so that the event outlives the first clock, which ends with the
  // block.
  Event e;
  {
    // Two weeks before the event, so the reminder is still ahead when it is created and then
    // withdrawn.
    FixedClock clock("2024-06-01T00:00:00.000Z");
    e = create();
    UpdateEventInput up;
    up.id = e.id;
    up.reminder_lead_minutes = Clearable<int64_t>::cleared();
    ASSERT_TRUE(event::update_event_fields(conn(), up).ok());
    EXPECT_TRUE(reminder::list_pending_reminders(conn())->empty());
  }
  // Past the old trigger and the start itself: nothing is due.
  FixedClock later("2024-06-15T12:00:00.000Z");
  // At 12:00Z both the old trigger at 09:45Z and the start at 10:00Z have passed, so a reminder
  // left behind would be claimed here.
  EXPECT_TRUE(reminder::claim_due_reminders(conn())->empty());
  // Choosing a reminder again brings one back.
  UpdateEventInput again;
  again.id = e.id;
  again.reminder_lead_minutes = 30;
  ASSERT_TRUE(event::update_event_fields(conn(), again).ok());
  // The reminder's id is derived from the event's id, so the row can be found without a search.
  // The trigger is 30 minutes before the 10:00Z start, and it is written even though the clock is
  // already past it.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT trigger_at FROM Reminder WHERE id = ?1", reminder::auto_reminder_id(e.id)),
            "2024-06-15T09:30:00.000Z");
}

}  // namespace
