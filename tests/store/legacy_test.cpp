/*
 * Builds database files in the old layout, opens them through the store and compares what comes
 * out with the rows that went in. The main test counts and samples a full file; the table of
 * awkward cases opens files with missing tables, missing columns, repeated keys or a leftover
 * temporary table. Checks made after an opening mostly use a separate raw connection, so they read
 * what was written to the file. The order is fixed: write the old file, note its counts, open it
 * through the store, close it, then read it again.
 */
#include <gtest/gtest.h>

#include "legacy_fixture.h"
#include "schema_support.h"
#include "store/legacy_schema.h"

using namespace lumaret;
using namespace lumaret::testing_support;

namespace {

// Tables that exist under the same name before and after conversion, so one list serves both
// counts. VerificationToken is in the old layout too but is left out here, and so out of the
// counts and the rebuilt set.
const std::set<std::string> kConverted = {
    "User",    "Account",        "Session",     "Contact",     "Tag",         "ContactTag",
    "Event",   "Action",         "Interaction", "Reminder",    "Setting",     "PushSubscription",
    "Project", "ProjectContact", "EntityLink",  "UserAccount", "RefreshToken"};

// Gives one line of "name=count " pairs in the set's sorted order, starting "Account=1 Action=1
// Contact=3 ContactTag=3" for the full fixture. The test below edits this text by searching for
// "User=2" and "Tag=2", so the format and the order are relied on there.
std::string counts(sql::Connection& c) {
  std::string out;
  for (const auto& t : kConverted) out += t + "=" + one(c, "SELECT COUNT(*) FROM \"" + t + "\"") + " ";
  return out;
}

}  // namespace

// Pins that names are wrapped and nothing more: a quote inside a name is not doubled, an empty
// name becomes a bare pair of quotes, and an empty list stays empty.
TEST(LegacySchema, QuoteColumnsWrapsEachNameOnly) {
  EXPECT_EQ(quote_columns({"id", "ownerId", "a\"b", ""}),
            (std::vector<std::string>{"\"id\"", "\"ownerId\"", "\"a\"b\"", "\"\""}));
  EXPECT_TRUE(quote_columns({}).empty());
}

// Takes the full fixture through one opening and follows it in three stages: counts before,
// upserts on the store's own connection, and counts and values read afterwards through a raw
// connection.
TEST(LegacySchema, OldestLayoutKeepsEveryRowAndValue) {
  auto path = old_file("legacy", std::string(kLegacyTables) + kLegacyRows);
  std::string before;
  {
    // Counts are taken before the store touches the file, and the scope ends this connection
    // before the opening that converts it.
    auto c = raw(path);
    before = counts(c);
  }
  {
    auto db = Database::open_at(path);
    ASSERT_TRUE(db.ok()) << db.error_text();
    auto& c = (*db)->unlocked_connection();
    // SQLite keeps this setting per connection, so it has to be read on the store's connection; a
    // raw one would say nothing about how the store left it after converting.
    EXPECT_EQ(one(c, "PRAGMA foreign_keys"), "1");
    // Upserts that need the unique keys of the current schema work in the same session.
    exec(c,
         "INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES ('set2','u1','theme','light','2024')"
         " ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value");
    // The key equals that of fixture link l1, so the statement must change l1's role and insert no
    // l9. Without a matching unique index SQLite rejects the ON CONFLICT clause itself.
    exec(c,
         "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type, role) VALUES"
         " ('l9','u1','event','e1','contact','c1','participant','guest')"
         " ON CONFLICT(user_id, from_type, from_id, to_type, to_id, relation_type) DO UPDATE SET role = excluded.role");
    // The existing row keeps its id and takes the new value. Its updated_at is not in the DO
    // UPDATE list, so it stays 2023-01-01, which a sample below expects.
    EXPECT_EQ(strings(c, "SELECT id, value FROM Setting"), std::vector<std::string>{"set1|light"});
    EXPECT_EQ(one(c, "SELECT id || role FROM EntityLink WHERE id IN ('l1','l9')"), "l1guest");
    // Puts both rows back to their fixture values, because the samples below compare them with
    // 'dark' and 'organizer'.
    exec(c, "UPDATE Setting SET value='dark'; UPDATE EntityLink SET role='organizer' WHERE id='l1'");
  }
  auto c = raw(path);
  // The local user joins the two carried over, with its four default tags; every other table keeps its count.
  std::string want = before;
  // The search takes the first match, so these edits lean on the fixture counts. "ContactTag=3"
  // sorts before "Tag=2"; with two ContactTag rows it would match first and the wrong number would
  // change. If a count is not found, replace throws std::out_of_range.
  want.replace(want.find("User=2"), 6, "User=3");
  want.replace(want.find("Tag=2"), 5, "Tag=6");
  EXPECT_EQ(counts(c), want);

  // One query with its expected rows, columns joined by "|" and NULL spelled out. The rows record
  // the conversion's rules. Importance 'normal' becomes medium. A missing last contact falls back
  // to the creation date, so c2 gets 2022-04-01. Contact c1's interval of 30 days does not carry
  // over to keep_in_touch_cadence_days, which is NULL. The old city ends up in address, and
  // Event's type also fills event_type.
  struct Sample {
    const char* query;
    std::vector<std::string> rows;
  } samples[] = {
      {"SELECT id, name, email, email_verified, image, wechat_union_id, openid_web, openid_mini, password_hash, is_local,"
       " created_at, updated_at FROM \"User\" WHERE id <> 'local-default' ORDER BY id",
       {"u1|一号|one@example.com|2022-01-01|NULL|NULL|NULL|NULL|h1|0|2022-01-01|2022-01-02",
        "u2|二号|two@example.com|NULL|img|NULL|ow2|om2|NULL|1|2022-02-01|2022-02-02"}},
      {"SELECT * FROM Account", {"acc1|u1|oauth|wechat|wx-1|rt|at|1700000000|bearer|s|it|st"}},
      {"SELECT * FROM Session ORDER BY id", {"s1|tok-1|u1|2030-01-01", "s2|tok-2|u2|2030-01-02"}},
      {"SELECT id, user_id, nickname, name, company, title, address, email, phone, wechat, importance, last_interaction_at,"
       " keep_in_touch_cadence_days, created_at, updated_at, archived_at, deleted_at FROM Contact ORDER BY id",
       {"c1|u1|小明|王明|公司|经理|杭州|m@example.com|123|wx|medium|2023-05-01|NULL|2022-03-01|2022-03-02|NULL|NULL",
        "c2|u1|小红|NULL|NULL|NULL|NULL|NULL|NULL|NULL|high|2022-04-01|NULL|2022-04-01|2022-04-02|NULL|NULL",
        "c3|u2|老李|NULL|NULL|NULL|成都|NULL|NULL|NULL|low|2023-06-01|NULL|2022-05-01|2022-05-02|NULL|NULL"}},
      {"SELECT * FROM Tag WHERE user_id <> 'local-default' ORDER BY id",
       {"t1|u1|朋友|#fff|2022-01-05|NULL", "t2|u2|家人|NULL|2022-01-06|NULL"}},
      {"SELECT * FROM ContactTag ORDER BY contact_id", {"u1|c1|t1", "u1|c2|t1", "u2|c3|t2"}},
      {"SELECT id, user_id, title, type, event_type, start_at, end_at, location, reminder_enabled, reminder_at,"
       " reminder_lead_minutes, contact_id, project_id, archived_at, created_at, updated_at FROM Event ORDER BY id",
       {"e1|u1|周会|meeting|meeting|2023-07-01T09:00:00Z|2023-07-01T10:00:00Z|会议室|1|2023-07-01T08:45:00Z|15|c1|p1|NULL|2022-07-01|2022-07-02",
        "e2|u2|生日|birthday|birthday|2023-08-01|NULL|NULL|0|NULL|NULL|c3|NULL|2023-09-01|2022-08-01|2022-08-02",
        "e3|u1|电话|call|call|2023-09-01|NULL|NULL|1|NULL|NULL|NULL|NULL|NULL|2022-09-01|2022-09-02"}},
      {"SELECT id, user_id, title, status, priority, category, due_at, contact_id, completed_at, project_id, archived_at,"
       " created_at, updated_at FROM Action",
       {"a1|u1|准备|todo|2|work|2023-07-01|c1|NULL|p1|NULL|2022-10-01|2022-10-02"}},
      {"SELECT id, user_id, contact_id, action_id, event_id, occurred_at, channel, summary, source, source_ref, created_at"
       " FROM Interaction ORDER BY id",
       {"i1|u1|c1|a1|e1|2023-07-01|meeting|聊了|event|e1|2022-11-01",
        "i2|u2|c3|NULL|NULL|2023-08-01|NULL|祝贺|manual|NULL|2022-11-02"}},
      {"SELECT id, user_id, contact_id, event_id, trigger_at, kind, dispatched, dismissed, invitation_token, created_at"
       " FROM Reminder ORDER BY id",
       {"r1|u1|c1|e1|2023-07-01T08:45:00Z|time|1|0|NULL|2022-12-01",
        "r2|u2|c3|NULL|2023-10-01|cadence|0|1|NULL|2022-12-02"}},
      {"SELECT * FROM Setting", {"set1|u1|theme|dark|2023-01-01"}},
      {"SELECT * FROM PushSubscription", {"ps1|u1|https://push/1|key|auth|2023-01-02"}},
      // The retired stage of the general template moves on; its updated_at becomes the opening's time.
      {"SELECT id, user_id, title, template, stage, start_at, due_at, completed_at, archived_at, created_at FROM Project",
       {"p1|u1|项目|general|待启动|2023-01-01|NULL|NULL|NULL|2022-06-01"}},
      {"SELECT * FROM ProjectContact", {"u1|p1|c1|负责人|2022-06-03"}},
      {"SELECT id, user_id, from_type, from_id, to_type, to_id, relation_type, role, label, created_at FROM EntityLink ORDER BY id",
       {"l1|u1|event|e1|contact|c1|participant|organizer|NULL|2023-01-03",
        "l2|u1|note|n-old|contact|c2|mentions|participant|提到|2023-01-04"}},
      {"SELECT * FROM UserAccount", {"ua1|cloud@example.com|ph|2023-01-05|2023-01-06"}},
      {"SELECT * FROM RefreshToken", {"rt1|ua1|hash|pc|2030-01-01|2023-01-07|NULL"}},
      {"SELECT event_id || contact_id || user_id FROM EventParticipant ORDER BY event_id", {"e1c1u1", "e2c3u2"}},
      // The notes and descriptions the current layout has no column for, as notes linked to their records.
      {"SELECT ne.entity_type, ne.entity_id, n.title, n.body, n.user_id, ne.user_id, (n.deleted_at IS NULL) FROM Note n"
       " JOIN NoteEntity ne ON ne.note_id = n.id ORDER BY ne.entity_type",
       {"action|a1|准备|细节|u1|u1|1", "contact|c1|小明|备注|u1|u1|1", "event|e1|周会|议程|u1|u1|1",
        "project|p1|项目|说明|u1|u1|1"}},
  };
  for (const auto& s : samples) EXPECT_EQ(strings(c, s.query), s.rows) << s.query;
  EXPECT_EQ(
      one(c,
          "SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name IN ('ownerId','notes','city','reminder_enabled')"),
      "0");

  // EventParticipant has no old table but is filled from events with a contact, here e1 and e2, so
  // it joins the set. The last argument names Event's old type column, which a converted file
  // keeps beside event_type.
  std::set<std::string> rebuilt = kConverted;
  rebuilt.insert("EventParticipant");
  expect_brought_up_to_date(path, rebuilt, {{"Event", {"type"}}});
}

TEST(LegacySchema, AwkwardLegacyFilesStillConvert) {
  // Each query packs its checks into one string, and since || with NULL gives NULL, a single
  // missing value spoils the whole result. "003" means no settings, no accounts and three
  // contacts. In the second case the nickname comes from name, both dates from createdAt, and the
  // unknown 'sync' and 'weekly' become manual and time. "30" means three contacts and no table
  // ending in __new; the underscores are escaped because LIKE treats a bare one as a wildcard.
  struct Case {
    const char* name;
    std::string fixture;
    const char* query;
    const char* expected;
  } cases[] = {
      {"lacks two tables, the base scripts make them",
       std::string(kLegacyTables) + "DROP TABLE \"UserAccount\"; DROP TABLE \"RefreshToken\"; DROP TABLE \"Setting\";" +
           std::string(kLegacyRows).substr(0, std::string(kLegacyRows).find("INSERT INTO \"Setting\"")),
       "SELECT COUNT(*) || (SELECT COUNT(*) FROM UserAccount) || (SELECT COUNT(*) FROM Contact) FROM Setting", "003"},
      {"contact without nickname or last contact, unknown source and kind",
       std::string(kLegacyTables) +
           "CREATE TABLE c2 AS SELECT * FROM Contact; DROP TABLE Contact;"
           "CREATE TABLE \"Contact\" (\"id\" TEXT, \"ownerId\" TEXT, \"nickname\" TEXT, \"name\" TEXT, \"importance\" TEXT,"
           " \"lastContactedAt\" DATETIME, \"createdAt\" DATETIME, \"updatedAt\" DATETIME); DROP TABLE c2;"
           "INSERT INTO Contact VALUES ('c1','u1',NULL,'全名',NULL,NULL,'2022-01-01',NULL);"
           "INSERT INTO Interaction (id, ownerId, occurredAt, summary, source) VALUES ('i1','u1','2023','s','sync');"
           "INSERT INTO Reminder (id, ownerId, triggerAt, kind) VALUES ('r1','u1','2023','weekly');",
       "SELECT nickname || importance || last_interaction_at || updated_at || (SELECT source FROM Interaction) ||"
       " (SELECT kind FROM Reminder) FROM Contact",
       "全名medium2022-01-012022-01-01manualtime"},
      {"repeated link key keeps the first link",
       std::string(kLegacyTables) +
           "INSERT INTO EntityLink (id, ownerId, fromType, fromId, toType, toId, relationType, createdAt) VALUES"
           " ('l1','u1','event','e1','contact','c1','participant','2023'), ('l2','u1','event','e1','contact','c1','participant','2024');",
       "SELECT group_concat(id) FROM EntityLink", "l1"},
      {"leftover temporary table from an earlier attempt",
       std::string(kLegacyTables) + kLegacyRows +
           "CREATE TABLE \"Contact__new\" (\"id\" TEXT, \"user_id\" TEXT); INSERT INTO Contact__new VALUES ('c1','u1');",
       "SELECT COUNT(*) || (SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_\\_new' ESCAPE '\\') FROM Contact",
       "30"},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop. A failed opening ends the
  // whole test, so the cases after it do not run.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto path = old_file("awkward", k.fixture);
    auto st = open_file(path);
    ASSERT_TRUE(st.ok()) << st.error_text();
    auto c = raw(path);
    EXPECT_EQ(one(c, k.query), k.expected);
  }
}
