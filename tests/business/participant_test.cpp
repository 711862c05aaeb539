// Event participants: role normalisation, re-add, the primary-contact mirror and its transaction.
#include <gtest/gtest.h>

#include "business/event.h"
#include "business/participant.h"
#include "business/people_fixture.h"

using namespace lumaret;
using fixture::FixedClock;

namespace {

// Sets up two users and two events: contacts a and b and event e1 belong to the default user,
// contact x belongs to u2, and event "old" is archived.
class Participants : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = fixture::people_db();
    fixture::exec(conn(), "INSERT INTO User (id, name, updated_at) VALUES ('u2', 'other', 'x')");
    fixture::put_contact(conn(), {.id = "a", .nickname = "A"});
    fixture::put_contact(conn(), {.id = "b", .nickname = "B"});
    fixture::put_contact(conn(), {.id = "x", .nickname = "X", .user = "u2"});
    fixture::exec(conn(),
                  "INSERT INTO Event (id, user_id, title, event_type, start_at, created_at, updated_at, archived_at) "
                  "VALUES ('e1', 'local-default', 't', '会议', '2024-06-01T00:00:00.000Z', 'x', 'x', NULL),"
                  "('old', 'local-default', 't', '会议', '2024-06-01T00:00:00.000Z', 'x', 'x', '2024-06-02')");
  }
  sql::Connection& conn() { return db_->unlocked_connection(); }
  // Reads the event's own contact_id, the column that mirrors its earliest participant; "<null>"
  // means there is none.
  std::string contact_of(const std::string& event) {
    return fixture::text_of(conn(), "SELECT contact_id FROM Event WHERE id = ?1", event);
  }
  std::unique_ptr<Database> db_;
};

// Adding turns an unknown role into "participant", whereas setting a role refuses it. Both compare
// case exactly, so "Organizer" is not "organizer".
TEST_F(Participants, RolesAreNormalisedOnAddAndCheckedOnSet) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {{"organizer", "organizer"},
               {"referred", "referred"},
               {"guest", "participant"},
               {"", "participant"},
               {"Organizer", "participant"}};
  for (const auto& k : cases) {
    // The same contact is added again in each round, so from the second case on this also checks
    // that a repeated add changes the role.
    auto l = participant::add_participant(conn(), "e1", "a", k.given);
    ASSERT_TRUE(l.ok()) << l.error_text();
    EXPECT_EQ(l->role, k.stored) << k.given;
  }
  EXPECT_EQ(participant::set_participant_role(conn(), "e1", "a", "Organizer", "local-default").error_text(),
            "Invalid parameter name: invalid role Organizer");
  // Contact b exists but does not take part in e1, so there is no link to change.
  EXPECT_EQ(participant::set_participant_role(conn(), "e1", "b", "organizer", "local-default").error_text(),
            sql::kNoRows);
  ASSERT_TRUE(participant::set_participant_role(conn(), "e1", "a", "mentioned", "local-default").ok());
  EXPECT_EQ(participant::list_participants(conn(), "e1", "local-default")->at(0).role, "mentioned");
}

TEST_F(Participants, ReAddKeepsIdAndPlaceAndMirrorFollowsTheEarliest) {
  FixedClock t0("2024-06-01T00:00:00.000Z");
  auto first = participant::add_participant(conn(), "e1", "a", "participant");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(contact_of("e1"), "a");
  // The event was inserted with updated_at 'x', so this shows that adding a participant stamps the
  // event as well.
  EXPECT_EQ(fixture::text_of(conn(), "SELECT updated_at FROM Event WHERE id = ?1", "e1"), "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(to_json(*first).find("\"label\""), std::string::npos);

  FixedClock t1("2024-06-01T00:00:00.400Z");  // within the same second: still ordered
  ASSERT_TRUE(participant::add_participant(conn(), "e1", "b", "participant").ok());
  // Adding a again changes its role but keeps id and created_at. With a new time it would fall
  // behind b, and the mirror would switch to b.
  auto again = participant::add_participant(conn(), "e1", "a", "organizer");
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_EQ(contact_of("e1"), "a");

  ASSERT_TRUE(participant::remove_participant(conn(), "e1", "a", "local-default").ok());
  // With a gone, b is the earliest one left and takes over the mirror; removing b as well clears
  // it.
  EXPECT_EQ(contact_of("e1"), "b");
  EXPECT_EQ(participant::remove_participant(conn(), "e1", "a", "local-default").error_text(), sql::kNoRows);
  EXPECT_EQ(contact_of("e1"), "b");
  ASSERT_TRUE(participant::remove_participant(conn(), "e1", "b", "local-default").ok());
  EXPECT_EQ(contact_of("e1"), "<null>");
  EXPECT_TRUE(participant::list_participants(conn(), "e1", "local-default")->empty());
}

TEST_F(Participants, RefusalsWriteNothing) {
  EXPECT_EQ(participant::add_participant(conn(), "old", "a", "participant").error_text(), sql::kNoRows);
  EXPECT_EQ(participant::add_participant(conn(), "none", "a", "participant").error_text(), sql::kNoRows);
  // Contact x exists but belongs to u2, and "nobody" does not exist. Both get the same message, so
  // the answer does not reveal which it was.
  for (const char* c : {"x", "nobody"})
    EXPECT_EQ(participant::add_participant(conn(), "e1", c, "participant").error_text(),
              std::string("Invalid parameter name: contact ") + c + " not found or owner mismatch");
  // One count after all four refusals is enough, since a row left by one of them would still be
  // there.
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM EntityLink").value(), 0);
}

TEST_F(Participants, AFailedMirrorUndoesTheLink) {
  // The trigger aborts the change of contact_id, which comes after the link was inserted. Both
  // writes must share a transaction, or the link would remain without its mirror.
  fixture::exec(conn(),
                "CREATE TRIGGER no_mirror BEFORE UPDATE OF contact_id ON Event BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_FALSE(participant::add_participant(conn(), "e1", "a", "participant").ok());
  EXPECT_EQ(conn().query_int("SELECT COUNT(*) FROM EntityLink").value(), 0);
}

}  // namespace
