/*
 * Creates database files from nothing and pins what the store puts in them: tables, columns,
 * indexes, CHECK texts, the seeded user and tags, and how constraints act on real statements. The
 * maps at the top are the expected schema, compared for equality with descriptions read back from
 * the file, so a deliberate schema change has to be made in them as well. Most tests follow one
 * path: open a fresh path through the store, then inspect the file through a raw connection. Some
 * open the same file again to see that later openings respect what is there.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "schema_support.h"
#include "store/migration.h"
#include "store/seed.h"

using namespace lumaret;
using namespace lumaret::testing_support;

namespace {

// Expected columns per table, in table order and compared as one string. After name and type, "!"
// marks NOT NULL, "*" a primary key column and "=" a default, so "is_local INTEGER!=0" reads
// INTEGER NOT NULL DEFAULT 0, not "unequal to 0". Two starred columns form a joint key, as in
// ContactTag. SQLite lets a TEXT primary key be nullable, hence "id TEXT*" in Contact, Event and
// Note. SQLite itself adds sqlite_sequence, with untyped columns, once a table uses AUTOINCREMENT;
// it is listed because the set of table names must match exactly.
const std::map<std::string, std::string> kColumns = {
    {"User",
     "id TEXT!*, name TEXT, email TEXT, email_verified DATETIME, image TEXT, wechat_union_id TEXT, openid_web TEXT, "
     "openid_mini TEXT, password_hash TEXT, is_local INTEGER!=0, created_at DATETIME!=CURRENT_TIMESTAMP, updated_at DATETIME!"},
    {"Account",
     "id TEXT!*, user_id TEXT!, type TEXT!, provider TEXT!, provider_account_id TEXT!, refresh_token TEXT, "
     "access_token TEXT, expires_at INTEGER, token_type TEXT, scope TEXT, id_token TEXT, session_state TEXT"},
    {"Session", "id TEXT!*, session_token TEXT!, user_id TEXT!, expires DATETIME!"},
    {"VerificationToken", "identifier TEXT!, token TEXT!, expires DATETIME!"},
    {"Contact",
     "id TEXT*, user_id TEXT!, nickname TEXT, name TEXT, company TEXT, title TEXT, address TEXT, email TEXT, "
     "phone TEXT, wechat TEXT, importance INTEGER!=1, last_interaction_at TEXT, keep_in_touch_cadence_days INTEGER, "
     "created_at TEXT!, updated_at TEXT!, archived_at TEXT, deleted_at TEXT, avatar_storage_key TEXT, "
     "avatar_mime TEXT, avatar_width INTEGER, avatar_height INTEGER, avatar_alt_text TEXT"},
    {"Tag",
     "id TEXT!*, user_id TEXT!, name TEXT!, color TEXT, created_at DATETIME!=CURRENT_TIMESTAMP, deleted_at TEXT"},
    {"ContactTag", "user_id TEXT!, contact_id TEXT!*, tag_id TEXT!*"},
    {"Event",
     "id TEXT*, user_id TEXT!, title TEXT!, event_type TEXT!, start_at TEXT, end_at TEXT, location TEXT, "
     "reminder_enabled INTEGER!=1, reminder_at TEXT, reminder_lead_minutes INTEGER, contact_id TEXT, project_id TEXT, "
     "archived_at TEXT, created_at TEXT!, updated_at TEXT!, deleted_at TEXT"},
    {"Action",
     "id TEXT!*, user_id TEXT!, title TEXT!, status TEXT!='inbox', priority INTEGER!=0, category TEXT, "
     "due_at DATETIME, contact_id TEXT, completed_at DATETIME, project_id TEXT, archived_at TEXT, "
     "created_at DATETIME!=CURRENT_TIMESTAMP, updated_at DATETIME!, deleted_at TEXT"},
    {"Interaction",
     "id TEXT!*, user_id TEXT!, contact_id TEXT, action_id TEXT, event_id TEXT, occurred_at DATETIME!, "
     "channel TEXT, summary TEXT!, source TEXT!='manual', source_ref TEXT, "
     "created_at DATETIME!=CURRENT_TIMESTAMP, deleted_at TEXT, updated_at TEXT"},
    {"Reminder",
     "id TEXT!*, user_id TEXT!, contact_id TEXT, event_id TEXT, trigger_at DATETIME!, kind TEXT!='time', "
     "dispatched INTEGER!=0, dismissed INTEGER!=0, invitation_token TEXT, "
     "created_at DATETIME!=CURRENT_TIMESTAMP, deleted_at TEXT, updated_at TEXT"},
    {"Setting", "id TEXT!*, user_id TEXT!, key TEXT!, value TEXT!, updated_at DATETIME!"},
    {"PushSubscription",
     "id TEXT!*, user_id TEXT!, endpoint TEXT!, p256dh TEXT!, auth TEXT!, "
     "created_at DATETIME!=CURRENT_TIMESTAMP"},
    {"Project",
     "id TEXT!*, user_id TEXT!, title TEXT!, template TEXT!, stage TEXT!, start_at DATETIME, due_at DATETIME, "
     "completed_at DATETIME, archived_at TEXT, created_at DATETIME!=CURRENT_TIMESTAMP, updated_at DATETIME!, "
     "deleted_at TEXT"},
    {"ProjectContact",
     "user_id TEXT!, project_id TEXT!*, contact_id TEXT!*, role TEXT, added_at DATETIME!=CURRENT_TIMESTAMP"},
    {"EntityLink",
     "id TEXT!*, user_id TEXT!, from_type TEXT!, from_id TEXT!, to_type TEXT!, to_id TEXT!, "
     "relation_type TEXT!, role TEXT!='participant', created_at DATETIME!=CURRENT_TIMESTAMP, label TEXT"},
    {"Media",
     "id TEXT!*, user_id TEXT!, kind TEXT!, owner_type TEXT!, owner_id TEXT!, mime TEXT!, size_bytes INTEGER!=0, "
     "sha256 TEXT, filename TEXT, created_at DATETIME!=CURRENT_TIMESTAMP, updated_at DATETIME!=CURRENT_TIMESTAMP, "
     "storage_key TEXT!='', width INTEGER, height INTEGER, alt_text TEXT, deleted_at TEXT"},
    {"Note",
     "id TEXT*, user_id TEXT!, title TEXT!, body TEXT!='', archived_at TEXT, created_at TEXT!, updated_at TEXT!, "
     "imported_from TEXT, imported_at TEXT, deleted_at TEXT"},
    {"NoteEntity",
     "id TEXT!*, note_id TEXT!, user_id TEXT!, entity_type TEXT!, entity_id TEXT!, "
     "created_at DATETIME!=CURRENT_TIMESTAMP"},
    {"UserAccount",
     "id TEXT!*, email TEXT!, password_hash TEXT!, created_at DATETIME!=CURRENT_TIMESTAMP, "
     "updated_at DATETIME!=CURRENT_TIMESTAMP"},
    {"RefreshToken",
     "id TEXT!*, user_id TEXT!, token_hash TEXT!, device TEXT, expires_at DATETIME!, "
     "created_at DATETIME!=CURRENT_TIMESTAMP, revoked_at DATETIME"},
    {"SyncState", "key TEXT!*, value TEXT!"},
    {"EventParticipant",
     "id TEXT!*, user_id TEXT!, event_id TEXT!, contact_id TEXT!, role TEXT, "
     "created_at DATETIME!=CURRENT_TIMESTAMP"},
    {"SyncPullRetry",
     "id INTEGER*, kind TEXT!, op TEXT!, row_id TEXT!, data TEXT, attempts INTEGER!=0, guard TEXT, revision INTEGER"},
    {"SyncAvatarUpload", "media_id TEXT!*, storage_key TEXT!, sent INTEGER!=0"},
    {"SyncPulledStamp", "tbl TEXT!*, row_id TEXT!*, updated_at TEXT!"},
    {"SyncRowVersion", "kind TEXT!*, row_key TEXT!*, digest TEXT!, revision INTEGER!"},
    {"SyncConflicts",
     "id INTEGER*, kind TEXT!, row_id TEXT!='', reason TEXT!, "
     "created_at TEXT!=strftime('%Y-%m-%dT%H:%M:%SZ', 'now')"},
    {"SyncRemoval", "kind TEXT!*, row_key TEXT!*, data TEXT!, removed_at TEXT!, sent INTEGER!=0"},
    {"sqlite_sequence", "name , seq "},
};

// Dropping a table in SQLite drops its indexes too, so a rebuild of Interaction loses these unless
// they are created again afterwards. The unique one is what refuses a second interaction with the
// same source, source_ref and contact, as the constraints test shows with i3 and i4.
const std::map<std::string, std::string> kInteractionIndexes = {
    {"Interaction_user_id_contact_id_occurred_at_idx", "Interaction(user_id, contact_id, occurred_at)"},
    {"Interaction_user_id_occurred_at_idx", "Interaction(user_id, occurred_at)"},
    {"Interaction_deleted_at_idx", "Interaction(deleted_at)"},
    {"idx_interaction_source_ref_contact", "Interaction(source, source_ref, contact_id) UNIQUE PARTIAL"},
};

// Each entry maps an index name to its table, its columns in order and its flags. PARTIAL says
// that the index has a WHERE clause and <expr> stands for an indexed expression; the text of
// either is not part of the entry, so a change to it passes this comparison. The indexes SQLite
// makes by itself for TEXT primary keys have no entry. User.wechat_union_id is expected to have
// both a unique and a plain index.
const std::map<std::string, std::string> kOtherIndexes = {
    {"User_email_key", "User(email) UNIQUE"},
    {"User_wechat_union_id_key", "User(wechat_union_id) UNIQUE"},
    {"User_openid_web_key", "User(openid_web) UNIQUE"},
    {"User_openid_mini_key", "User(openid_mini) UNIQUE"},
    {"User_wechat_union_id_idx", "User(wechat_union_id)"},
    {"Account_user_id_idx", "Account(user_id)"},
    {"Account_provider_provider_account_id_key", "Account(provider, provider_account_id) UNIQUE"},
    {"Session_session_token_key", "Session(session_token) UNIQUE"},
    {"Session_user_id_idx", "Session(user_id)"},
    {"VerificationToken_token_key", "VerificationToken(token) UNIQUE"},
    {"VerificationToken_identifier_token_key", "VerificationToken(identifier, token) UNIQUE"},
    {"Contact_user_id_nickname_idx", "Contact(user_id, nickname)"},
    {"Contact_user_id_name_idx", "Contact(user_id, name)"},
    {"Contact_user_id_company_idx", "Contact(user_id, company)"},
    {"Contact_user_id_address_idx", "Contact(user_id, address)"},
    {"Contact_user_id_importance_idx", "Contact(user_id, importance)"},
    {"Contact_user_id_last_interaction_at_updated_at_idx", "Contact(user_id, last_interaction_at, updated_at)"},
    {"Contact_user_id_email_key", "Contact(user_id, email) UNIQUE"},
    {"Tag_user_id_name_key", "Tag(user_id, name) UNIQUE"},
    {"ContactTag_user_id_idx", "ContactTag(user_id)"},
    {"ContactTag_tag_id_idx", "ContactTag(tag_id)"},
    {"Event_user_id_start_at_idx", "Event(user_id, start_at)"},
    {"Event_user_id_contact_id_idx", "Event(user_id, contact_id)"},
    {"Action_user_id_status_due_at_idx", "Action(user_id, status, due_at)"},
    {"Action_user_id_contact_id_idx", "Action(user_id, contact_id)"},
    {"Reminder_user_id_trigger_at_dispatched_dismissed_idx", "Reminder(user_id, trigger_at, dispatched, dismissed)"},
    {"Reminder_user_id_contact_id_idx", "Reminder(user_id, contact_id)"},
    {"Reminder_user_id_contact_id_kind_trigger_at_idx", "Reminder(user_id, contact_id, kind, trigger_at)"},
    {"Setting_user_id_key_key", "Setting(user_id, key) UNIQUE"},
    {"PushSubscription_endpoint_key", "PushSubscription(endpoint) UNIQUE"},
    {"PushSubscription_user_id_idx", "PushSubscription(user_id)"},
    {"Project_user_id_template_idx", "Project(user_id, template)"},
    {"Project_user_id_stage_idx", "Project(user_id, stage)"},
    {"Action_user_id_project_id_idx", "Action(user_id, project_id)"},
    {"Event_user_id_project_id_idx", "Event(user_id, project_id)"},
    {"ProjectContact_user_id_idx", "ProjectContact(user_id)"},
    {"ProjectContact_contact_id_idx", "ProjectContact(contact_id)"},
    {"Contact_user_id_last_interaction_at_idx", "Contact(user_id, last_interaction_at DESC)"},
    {"Contact_user_id_created_at_idx", "Contact(user_id, created_at DESC)"},
    {"ix_Note_user_updated", "Note(user_id, updated_at DESC)"},
    {"ix_NoteEntity_note", "NoteEntity(note_id)"},
    {"ix_NoteEntity_target", "NoteEntity(entity_type, entity_id)"},
    {"UserAccount_email_key", "UserAccount(email) UNIQUE"},
    {"RefreshToken_token_hash_key", "RefreshToken(token_hash) UNIQUE"},
    {"RefreshToken_user_id_idx", "RefreshToken(user_id)"},
    {"Contact_archived_at_idx", "Contact(archived_at)"},
    {"Action_archived_at_idx", "Action(archived_at)"},
    {"Event_archived_at_idx", "Event(archived_at)"},
    {"Project_archived_at_idx", "Project(archived_at)"},
    {"Note_deleted_at_idx", "Note(deleted_at)"},
    {"Contact_deleted_at_idx", "Contact(deleted_at)"},
    {"Project_deleted_at_idx", "Project(deleted_at)"},
    {"Event_deleted_at_idx", "Event(deleted_at)"},
    {"Action_deleted_at_idx", "Action(deleted_at)"},
    {"Tag_deleted_at_idx", "Tag(deleted_at)"},
    {"Reminder_deleted_at_idx", "Reminder(deleted_at)"},
    {"EventParticipant_event_id_idx", "EventParticipant(event_id)"},
    {"EventParticipant_contact_id_idx", "EventParticipant(contact_id)"},
    {"EventParticipant_user_id_idx", "EventParticipant(user_id)"},
    {"Contact_user_id_nickname_nocase_idx", "Contact(user_id, nickname, id, deleted_at, importance, name, company)"},
    {"Contact_user_id_updated_at_idx",
     "Contact(user_id, updated_at DESC, id, deleted_at, importance, nickname, name, company)"},
    {"Action_user_id_due_at_priority_idx", "Action(user_id, due_at, priority DESC)"},
    {"Reminder_waiting_trigger_at_idx", "Reminder(trigger_at) PARTIAL"},
    {"Event_unarchived_ends_idx", "Event(<expr>) PARTIAL"},
    {"Event_user_id_start_at_live_idx", "Event(user_id, start_at) PARTIAL"},
    {"Action_unarchived_done_idx", "Action(completed_at) PARTIAL"},
    {"SyncConflicts_created_at_idx", "SyncConflicts(created_at DESC)"},
};

// Joins both maps into the full expectation. Map insertion skips a name that is already present,
// so an index listed in both would keep its entry from kOtherIndexes.
std::map<std::string, std::string> all_indexes() {
  auto all = kOtherIndexes;
  all.insert(kInteractionIndexes.begin(), kInteractionIndexes.end());
  return all;
}

}  // namespace

// Opens a path once and compares the resulting file with the maps above, then checks properties
// the maps do not carry: CHECK constraints, the journal mode and tables that must start empty.
TEST(NewDatabase, FirstOpeningCreatesTheCurrentSchema) {
  auto path = fresh_db_path("new");
  ASSERT_TRUE(open_file(path).ok());
  auto c = raw(path);

  // Names are gathered while the columns are compared, so a wrong column is reported for its own
  // table. The comparison of the whole set afterwards also catches a table that nobody listed.
  std::set<std::string> expected_tables;
  for (const auto& [t, cols] : kColumns) {
    expected_tables.insert(t);
    EXPECT_EQ(columns(c, t), cols) << t;
  }
  EXPECT_EQ(tables(c), expected_tables);
  // Interaction is rebuilt late in the first set-up; its indexes, the unique one included, are back
  // before the opening ends.
  EXPECT_EQ(indexes(c), all_indexes());

  // SQLite keeps the text of the CREATE statement, and these checks search it literally. Quotes
  // and spacing count: the Reminder list has a space after each comma, the other two do not, so
  // even a pure reformatting of the schema script fails here.
  EXPECT_NE(one(c, "SELECT sql FROM sqlite_master WHERE name='Interaction'")
                .find("CHECK(\"source\" IN ('manual','event','action','archive'))"),
            std::string::npos);
  EXPECT_NE(one(c, "SELECT sql FROM sqlite_master WHERE name='Reminder'")
                .find("CHECK(\"kind\" IN ('time', 'cadence', 'keep_in_touch'))"),
            std::string::npos);
  EXPECT_NE(one(c, "SELECT sql FROM sqlite_master WHERE name='NoteEntity'")
                .find("CHECK(\"entity_type\" IN ('contact','project','action','event','interaction'))"),
            std::string::npos);
  // WAL mode is recorded in the database file, so a separate connection can read it back, unlike
  // foreign_keys, which belongs to a connection.
  EXPECT_EQ(one(c, "PRAGMA journal_mode"), "wal");
  // Joins the two counts as text, so "00" means that both tables are empty: a new file has no
  // events to derive participants from.
  EXPECT_EQ(one(c, "SELECT COUNT(*) FROM EventParticipant") + one(c, "SELECT COUNT(*) FROM SyncState"), "00");
}

// Opens one file three times. The schema listing after the second opening must equal that after
// the first, and the third that after the second; user and tag rows are compared between the first
// and the third.
TEST(NewDatabase, LaterOpeningsChangeNothing) {
  auto path = fresh_db_path("reopen");
  ASSERT_TRUE(open_file(path).ok());
  // Declared outside the inner scopes because the values must outlive the connections they were
  // read from; each of those is gone before the next opening.
  std::vector<std::string> rows_before, after_first;
  {
    auto c = raw(path);
    // Whole rows are taken, timestamps included, so an opening that rewrote a seeded row with a
    // fresh updated_at would show up. The rows after the third opening are gathered in the same
    // order, users first and then tags, since the two lists are compared element by element.
    rows_before = strings(c, "SELECT * FROM \"User\"");
    for (const auto& t : strings(c, "SELECT * FROM Tag")) rows_before.push_back(t);
    after_first = master(c);
  }
  ASSERT_TRUE(open_file(path).ok());
  std::vector<std::string> after_second;
  {
    auto c = raw(path);
    EXPECT_EQ(indexes(c), all_indexes());
    after_second = master(c);
  }
  EXPECT_EQ(after_second, after_first);
  ASSERT_TRUE(open_file(path).ok());
  auto c = raw(path);
  EXPECT_EQ(master(c), after_second);
  auto rows_after = strings(c, "SELECT * FROM \"User\"");
  for (const auto& t : strings(c, "SELECT * FROM Tag")) rows_after.push_back(t);
  EXPECT_EQ(rows_after, rows_before);
  // Repeats the column check after the third opening, so an upgrade step that ran again and added
  // a column would be reported with its table.
  for (const auto& [t, cols] : kColumns) EXPECT_EQ(columns(c, t), cols) << t;
}

// Pins the seeded rows value by value. The user takes its times from the clock at the opening,
// while the tags carry one fixed creation time whatever the clock says.
TEST(NewDatabase, SeedsTheLocalUserAndFourTags) {
  auto path = fresh_db_path("seed");
  // Fixes the clock for the opening so that the user's timestamps can be compared exactly, down to
  // the milliseconds. The empty function passed afterwards takes the replacement away again, since
  // the override reaches beyond this test's own variables.
  clock::set_now_for_tests([] { return *clock::parse("2024-05-01T08:00:00.123Z"); });
  ASSERT_TRUE(open_file(path).ok());
  clock::set_now_for_tests({});
  auto c = raw(path);
  EXPECT_EQ(strings(c,
                    "SELECT id, name, email, is_local, created_at, updated_at, email_verified, image, wechat_union_id, "
                    "openid_web, openid_mini, password_hash FROM \"User\""),
            std::vector<std::string>{"local-default|本地用户|local@lumaret.local|1|2024-05-01T08:00:00.123Z|"
                                     "2024-05-01T08:00:00.123Z|NULL|NULL|NULL|NULL|NULL|NULL"});
  // Ordering by rowid shows the tags in the order they were inserted; ordering by id would put
  // tag-seed-classmate first. The ids and times are the same for each new file, unlike the user's
  // times.
  EXPECT_EQ(strings(c, "SELECT id, user_id, name, color, created_at, deleted_at FROM Tag ORDER BY rowid"),
            (std::vector<std::string>{
                "tag-seed-friend|local-default|朋友|#10b981|2024-01-01T00:00:00.000Z|NULL",
                "tag-seed-colleague|local-default|同事|#3b82f6|2024-01-01T00:00:00.000Z|NULL",
                "tag-seed-classmate|local-default|同学|#f59e0b|2024-01-01T00:00:00.000Z|NULL",
                "tag-seed-family|local-default|家人|#ec4899|2024-01-01T00:00:00.000Z|NULL",
            }));
}

// Sets up a file, changes it by hand and opens it again, to show which changes the seeding leaves
// alone and which one makes the opening fail.
TEST(NewDatabase, SeedsRespectWhatIsAlreadyThere) {
  // With 'other' holding the seeded tag ids, "4/4" means four tags in total, all still under
  // 'other': none added, none taken back. In the creation time case just the untouched classmate
  // tag returns to 2024-01-01; the renamed, recoloured and deleted ones keep 2025-03-03. In the
  // last case no user 'local-default' is left, but its e-mail is still taken, and User.email is
  // unique, so the local user cannot be added and the opening has to fail. That case has no query.
  struct Case {
    const char* name;
    const char* prepare;  // run on a fully set-up file before it is opened again
    bool opens;
    const char* query;
    const char* expected;
  } cases[] = {
      {"renamed user is kept", "UPDATE \"User\" SET name='我', email='me@example.com'", true,
       "SELECT name || email FROM \"User\"", "我me@example.com"},
      {"soft-deleted tags do not come back", "UPDATE Tag SET deleted_at='2024-01-01T00:00:00.000Z'", true,
       "SELECT COUNT(*) FROM Tag WHERE deleted_at IS NULL", "0"},
      {"seeded ids under another user",
       "INSERT INTO \"User\" (id, updated_at) VALUES ('other', 'x'); UPDATE Tag SET user_id='other'", true,
       "SELECT COUNT(*) || '/' || SUM(user_id='other') FROM Tag", "4/4"},
      {"seeded tags left alone take the one creation time of every installation",
       "UPDATE Tag SET created_at='2025-03-03T00:00:00.000Z';"
       "UPDATE Tag SET name='老友' WHERE id='tag-seed-friend';"
       "UPDATE Tag SET color='#000000' WHERE id='tag-seed-colleague';"
       "UPDATE Tag SET deleted_at='2025-04-04T00:00:00.000Z' WHERE id='tag-seed-family'",
       true, "SELECT group_concat(id || '=' || created_at, ' ') FROM (SELECT id, created_at FROM Tag ORDER BY id)",
       "tag-seed-classmate=2024-01-01T00:00:00.000Z tag-seed-colleague=2025-03-03T00:00:00.000Z "
       "tag-seed-family=2025-03-03T00:00:00.000Z tag-seed-friend=2025-03-03T00:00:00.000Z"},
      {"another user holds the placeholder e-mail", "UPDATE \"User\" SET id='other'; UPDATE Tag SET user_id='other'",
       false, nullptr, nullptr},
  };
  for (const auto& k : cases) {
    auto path = fresh_db_path("seedcase");
    ASSERT_TRUE(open_file(path).ok());
    {
      auto c = raw(path);
      // Foreign keys are switched off first because some cases change a user's id while tags still
      // refer to the old one; the statement that mends the tags comes second. The setting ends
      // with this connection.
      exec(c, std::string("PRAGMA foreign_keys=OFF;") + k.prepare);
    }
    auto st = open_file(path);
    // The expected result may be a failure, so the two flags are compared instead of asserting
    // success. The error text is added when the opening failed, which explains a case that should
    // have opened.
    EXPECT_EQ(st.ok(), k.opens) << k.name << (st.ok() ? "" : st.error_text());
    // A case that must not open has a null query, and there is nothing to read back for it.
    if (k.query) {
      auto c = raw(path);
      EXPECT_EQ(one(c, k.query), k.expected) << k.name;
    }
  }
}

// Works on the store's own connection, where foreign keys are enforced: first rows that must be
// accepted, then single statements with a known outcome, then one delete whose effects on the
// linked tables are read back.
TEST(NewDatabase, ConstraintsOfTheCurrentSchemaHold) {
  auto path = fresh_db_path("constraints");
  ASSERT_TRUE(open_file(path).ok());
  // The first opening creates the schema; this second one keeps the Database, because the
  // connection used below belongs to it and must not outlive it.
  auto db = Database::open_at(path);
  ASSERT_TRUE(db.ok());
  auto& c = (*db)->unlocked_connection();
  // Parents come before the rows that refer to them: the contacts first, then the event, then the
  // participant that needs both. The reminder kind 'keep_in_touch' and the source 'archive' also
  // show that these CHECK values are accepted. Timestamps are just 't', as the schema does not
  // check their format.
  exec(
      c,
      "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES ('c1','local-default','a','t','t'),"
      " ('c2','local-default','b','t','t');"
      "INSERT INTO Event (id, user_id, title, event_type, contact_id, created_at, updated_at) VALUES "
      " ('e1','local-default','e','meeting','c1','t','t');"
      "INSERT INTO Action (id, user_id, title, contact_id, updated_at) VALUES ('a1','local-default','x','c1','t');"
      "INSERT INTO ContactTag VALUES ('local-default','c1','tag-seed-friend');"
      "INSERT INTO EventParticipant (id, user_id, event_id, contact_id) VALUES ('p1','local-default','e1','c1');"
      "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('r1','local-default','c1','t','keep_in_touch');"
      "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source) VALUES "
      " ('i1','local-default','c1','t','s','archive');");

  // The cases share one database and run in order, so earlier ones prepare later ones. Contacts c1
  // and c2 may both have a NULL e-mail, since a unique index treats NULLs as different, but one
  // address for both breaks the key on (user_id, email), and SQLite undoes the whole UPDATE. i3
  // stores the combination event, e1, c1 that i4 then repeats. The refused values 'sync' and
  // 'weekly' are the ones the conversion of old files has to replace with manual and time.
  struct Case {
    const char* sql;
    bool ok;
  } cases[] = {
      {"INSERT INTO Interaction (id, user_id, occurred_at, summary, source) VALUES ('i2','local-default','t','s','sync')",
       false},
      {"INSERT INTO Reminder (id, user_id, trigger_at, kind) VALUES ('r2','local-default','t','weekly')", false},
      {"INSERT INTO Reminder (id, user_id, trigger_at, kind) VALUES ('r3','local-default','t','cadence')", true},
      {"INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id) VALUES ('n','x','local-default','tag','y')",
       false},
      {"UPDATE Contact SET email = NULL", true},  // two contacts without e-mail are allowed
      {"UPDATE Contact SET email = 'same@x'", false},
      {"INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref) VALUES "
       "('i3','local-default','c1','t','s','event','e1')",
       true},
      {"INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref) VALUES "
       "('i4','local-default','c1','t','s','event','e1')",
       false},
  };
  // Runs each statement directly and compares plain success or failure; the SQL is printed on a
  // mismatch because the cases have no names.
  for (const auto& k : cases) EXPECT_EQ(c.exec(k.sql).ok(), k.ok) << k.sql;

  // c1 is the contact that the earlier rows hang on, so this one delete sets off the foreign key
  // actions of several tables at once.
  exec(c, "DELETE FROM Contact WHERE id='c1'");
  // Reads the effects as one string, "-/c1/000/2". The action stays but loses its contact;
  // COALESCE turns that NULL into "-", as || with NULL would make the whole result NULL. The event
  // keeps 'c1' although the contact is gone. No tag link, no participant and no reminder with a
  // contact remain; r3 never had one and is not counted. Both interactions, i1 and i3, survive
  // with contact_id NULL, which gives the 2.
  EXPECT_EQ(
      one(c,
          "SELECT COALESCE((SELECT contact_id FROM Action), '-') || '/' || (SELECT contact_id FROM Event) || '/' ||"
          " (SELECT COUNT(*) FROM ContactTag) || (SELECT COUNT(*) FROM EventParticipant) ||"
          " (SELECT COUNT(*) FROM Reminder WHERE contact_id IS NOT NULL) || '/' ||"
          " (SELECT COUNT(*) FROM Interaction WHERE contact_id IS NULL)"),
      "-/c1/000/2");
}
