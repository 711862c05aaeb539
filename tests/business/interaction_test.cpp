/*
 * Checks how interactions are listed, created, edited and deleted, on a fresh database for each
 * test. Creating one reaches furthest: it also moves the contact's last_interaction_at forward and
 * rebuilds the contact's keep-in-touch reminder, as one unit. The failure tests therefore make one
 * good interaction first, then provoke errors with bad input or an SQL trigger, and check that
 * Interaction, Contact and Reminder still hold the first result. Editing an interaction leaves the
 * contact where it was.
 */
#include "business/interaction.h"

#include <gtest/gtest.h>

#include "people_fixture.h"
#include "records.h"

using namespace lumaret;
using namespace lumaret::fixture;

namespace {

// Without a contact_id the interaction belongs to no contact; fields not set here keep the input
// type's defaults.
CreateInteractionInput logged(std::optional<std::string> contact_id, std::string occurred_at) {
  CreateInteractionInput in;
  in.user_id = "local-default";
  in.contact_id = std::move(contact_id);
  in.occurred_at = std::move(occurred_at);
  in.summary = "met";
  return in;
}

void put_event(sql::Connection& c, const std::string& id) {
  exec(c, "INSERT INTO \"Event\" (id, user_id, title, event_type, created_at, updated_at) VALUES ('" + id +
              "', 'local-default', 't', 'meeting', 'x', 'x')");
}

// Rows 0 to 54 get their number as the second; odd ones belong to contact a, multiples of 5 to
// event e1. With row 54 deleted, 54 are left: 27 for a (1 to 53), 11 for e1 (0 to 50), and 5 for
// both (5, 15, 25, 35, 45).
TEST(InteractionList, LimitsAndFiltersCombine) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a"});
  put_event(c, "e1");
  for (int i = 0; i < 55; ++i) {
    // The second is padded to two digits because the times are compared as text, where "9" would
    // sort after "10".
    auto in = logged(i % 2 ? std::optional<std::string>("a") : std::nullopt,
                     "2024-01-01T00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000Z");
    if (i % 5 == 0) in.event_id = "e1";
    ASSERT_TRUE(interaction::insert_interaction(c, in).ok());
  }
  auto del = interaction::query_interactions(c, "local-default", std::nullopt, std::nullopt, std::nullopt, 1).value();
  ASSERT_TRUE(interaction::soft_delete_interaction(c, del[0].id).ok());  // the newest, second 54

  struct Case {
    std::optional<std::string> contact_id, event_id;
    // No limit means 50 rows, 0 means none, and -1 lifts the limit. An empty contact_id is a
    // filter that matches nothing, unlike a missing one.
    std::optional<int64_t> limit;
    size_t count;
    std::string newest;
  } cases[] = {
      {{}, {}, {}, 50, "2024-01-01T00:00:53.000Z"},
      {{}, {}, 20, 20, "2024-01-01T00:00:53.000Z"},
      {{}, {}, 0, 0, ""},
      {{}, {}, -1, 54, "2024-01-01T00:00:53.000Z"},
      {"a", {}, -1, 27, "2024-01-01T00:00:53.000Z"},
      {"a", "e1", -1, 5, "2024-01-01T00:00:45.000Z"},
      {{}, "e1", -1, 11, "2024-01-01T00:00:50.000Z"},
      {"", {}, -1, 0, ""},
  };
  for (const auto& k : cases) {
    auto r = interaction::query_interactions(c, "local-default", k.contact_id, std::nullopt, k.event_id, k.limit);
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(r->size(), k.count) << k.contact_id.value_or("-") << " " << k.event_id.value_or("-");
    if (!r->empty()) {
      EXPECT_EQ(r->front().occurred_at, k.newest);
    }
    for (size_t i = 1; i < r->size(); ++i) EXPECT_GE((*r)[i - 1].occurred_at, (*r)[i].occurred_at);
  }
}

// At high importance the trigger is 30 days after the last interaction: 2024-04-01T08:00 gives
// 2024-05-01T08:00. The cases share one contact and build on each other, so their order matters:
// the second, from February, must leave what the first one stored.
TEST(InteractionCreate, MovesContactForwardOnlyWithItsReminder) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  FixedClock clk("2024-06-01T00:00:00.000Z");
  put_contact(c, {.id = "a", .importance = "high", .last = "2024-03-01T00:00:00.000Z"});
  struct Case {
    std::string occurred_at, want_last, want_trigger;
  } cases[] = {
      {"2024-04-01T08:00:00.000Z", "2024-04-01T08:00:00.000Z", "2024-05-01T08:00:00.000Z"},
      {"2024-02-01T00:00:00.000Z", "2024-04-01T08:00:00.000Z", "2024-05-01T08:00:00.000Z"},  // older: no move back
      {"2024-04-01T08:00:00.000Z", "2024-04-01T08:00:00.000Z", "2024-05-01T08:00:00.000Z"},
      // An offset is an instant like any other; the contact gets the UTC form.
      {"2024-04-02T08:00:00+08:00", "2024-04-02T00:00:00.000Z", "2024-05-02T00:00:00.000Z"},
  };
  for (const auto& k : cases) {
    auto r = interaction::insert_interaction(c, logged("a", k.occurred_at));
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_EQ(text_of(c, "SELECT last_interaction_at FROM Contact WHERE id = ?1", "a"), k.want_last) << k.occurred_at;
    EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a"), k.want_trigger) << k.occurred_at;
  }
  EXPECT_FALSE(c.in_transaction());
}

// The first interaction is the baseline. The failing attempts that have a readable time are later
// than it, so a change that leaked out of a failed call would show in the row count, the contact's
// date or the reminder.
TEST(InteractionCreate, FailuresLeaveNothing) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .importance = "high", .last = "2024-03-01T00:00:00.000Z"});
  ASSERT_TRUE(interaction::insert_interaction(c, logged("a", "2024-03-02T00:00:00.000Z")).ok());
  const std::string trigger = text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a");

  struct Case {
    std::optional<std::string> contact_id;
    std::string occurred_at, error;
  } cases[] = {
      {"missing", "2024-05-01T00:00:00.000Z", "FOREIGN KEY constraint failed"},
      {"a", "yesterday", "无效的时间：“yesterday”"},
      {"a", "2024-05-01", "无效的时间：“2024-05-01”"},
  };
  for (const auto& k : cases) {
    auto r = interaction::insert_interaction(c, logged(k.contact_id, k.occurred_at));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error_text(), k.error);
  }
  // A contact update that fails takes the interaction with it.
  exec(
      c,
      "CREATE TRIGGER freeze BEFORE UPDATE OF last_interaction_at ON Contact BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  // The date is later than the stored one, so the contact has to move and the SQL trigger must
  // fire.
  EXPECT_EQ(interaction::insert_interaction(c, logged("a", "2024-05-01T00:00:00.000Z")).error_text(), "frozen");

  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Interaction"), 1);
  EXPECT_EQ(text_of(c, "SELECT last_interaction_at FROM Contact WHERE id = ?1", "a"), "2024-03-02T00:00:00.000Z");
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a"), trigger);
  EXPECT_FALSE(c.in_transaction());
}

// The contact's keep-in-touch reminder moves with the interaction: when its rebuild fails, nothing
// of the creation is kept (no interaction, no moved contact, the old reminders as they were).
TEST(InteractionCreate, ReminderFailureKeepsNothing) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .importance = "high", .last = "2024-03-01T00:00:00.000Z"});
  // This baseline of 2 March gives kit-a a trigger 30 days on, 1 April. The second attempt would
  // move it to 1 May if any of it were kept.
  ASSERT_TRUE(interaction::insert_interaction(c, logged("a", "2024-03-02T00:00:00.000Z")).ok());
  // A stray second row makes the rebuild several statements: delete both, insert one.
  exec(c,
       "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('stray', 'local-default', 'a', "
       "'2000-01-01T00:00:00.000Z', 'keep_in_touch')");
  // Inserts are refused and deletes let through, so the rebuild fails at its last step, with the
  // old rows already gone.
  exec(c, "CREATE TRIGGER no_kit BEFORE INSERT ON Reminder BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = interaction::insert_interaction(c, logged("a", "2024-04-01T00:00:00.000Z"));
  EXPECT_EQ(r.error_text(), "refused");
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Interaction"), 1);
  EXPECT_EQ(text_of(c, "SELECT last_interaction_at FROM Contact WHERE id = ?1", "a"), "2024-03-02T00:00:00.000Z");
  // The half-done rebuild (rows deleted, new one refused) is undone.
  EXPECT_EQ(text_of(c, "SELECT trigger_at FROM Reminder WHERE id = ?1", "kit-a"), "2024-04-01T00:00:00.000Z");
  EXPECT_EQ(*c.query_int("SELECT count(*) FROM Reminder WHERE contact_id = 'a'"), 2);
  EXPECT_FALSE(c.in_transaction());
}

TEST(InteractionCreate, AnswerShape) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  exec(c, "INSERT INTO \"User\" (id, is_local, updated_at) VALUES ('u2', 0, 'x')");
  put_contact(c, {.id = "mine", .nickname = "Ann"});
  put_contact(c, {.id = "theirs", .nickname = "Bo", .user = "u2"});
  auto in = logged("mine", "2024-03-02T00:00:00.000Z");
  // What the caller gives as source and source_ref is not taken over: the answer says "manual",
  // has no source_ref, and its JSON leaves that key out.
  in.source = "event";
  in.source_ref = "ev-1";
  auto r = interaction::insert_interaction(c, in);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->source, "manual");
  EXPECT_FALSE(r->source_ref);
  EXPECT_EQ(r->contact_nickname, "Ann");
  EXPECT_EQ(to_json(*r).find("source_ref"), std::string::npos);
  // The nickname is filled in just for a contact of the interaction's own user, so u2's contact
  // leaves it unset, as having no contact does.
  EXPECT_FALSE(interaction::insert_interaction(c, logged("theirs", "2024-03-02T00:00:00.000Z"))->contact_nickname);
  EXPECT_FALSE(interaction::insert_interaction(c, logged(std::nullopt, "2024-03-02T00:00:00.000Z"))->contact_nickname);
}

TEST(InteractionUpdate, PartialAndDeletedRows) {
  auto db = people_db();
  auto& c = db->unlocked_connection();
  put_contact(c, {.id = "a", .last = "2024-03-01T00:00:00.000Z"});
  auto in = logged("a", "2024-03-02T00:00:00.000Z");
  in.channel = "电话";
  auto made = interaction::insert_interaction(c, in).value();

  // A field left unset in the input keeps its stored value, so an input with nothing but the id
  // returns the record unchanged.
  UpdateInteractionInput up;
  up.id = made.id;
  auto same = interaction::update_interaction_fields(c, up);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(to_json(*same), to_json(made));

  up.summary = "new summary";
  up.occurred_at = "2024-03-05T09:00:00+01:00";
  auto r = interaction::update_interaction_fields(c, up).value();
  EXPECT_EQ(r.summary, "new summary");
  EXPECT_EQ(r.channel, "电话");
  EXPECT_EQ(r.occurred_at, "2024-03-05T08:00:00.000Z");
  // The contact is not moved by an edit.
  EXPECT_EQ(text_of(c, "SELECT last_interaction_at FROM Contact WHERE id = ?1", "a"), "2024-03-02T00:00:00.000Z");

  // The input is reset between attempts, or fields from the one before would be sent again.
  up = {};
  up.id = made.id;
  up.occurred_at = "soon";
  EXPECT_EQ(interaction::update_interaction_fields(c, up).error_text(), "无效的时间：“soon”");
  up = {};
  up.id = made.id;
  up.event_id = "missing";
  EXPECT_EQ(interaction::update_interaction_fields(c, up).error_text(), "FOREIGN KEY constraint failed");
  up = {};
  EXPECT_EQ(interaction::update_interaction_fields(c, up).error_text(), "Query returned no rows");

  // Deleting twice succeeds both times. find_interaction no longer sees the row, but an update
  // still reaches it by id, and deleted_at stays set, so an edit does not bring it back.
  ASSERT_TRUE(interaction::soft_delete_interaction(c, made.id).ok());
  ASSERT_TRUE(interaction::soft_delete_interaction(c, made.id).ok());
  EXPECT_EQ(interaction::find_interaction(c, made.id).error_text(), "Query returned no rows");
  up.id = made.id;
  up.channel = "见面";
  auto dead = interaction::update_interaction_fields(c, up);
  ASSERT_TRUE(dead.ok());
  EXPECT_TRUE(dead->deleted_at);
  EXPECT_EQ(dead->channel, "见面");
}

}  // namespace
