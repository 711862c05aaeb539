/*
 * Puts database files into the state of an upgrade that failed or was cut short, opens them with
 * open_file, and reads the result over a raw connection that runs no set-up. The first test makes
 * a table rebuild fail through a trigger, checks that layout and rows are as before, then removes
 * the trigger and opens the same file again. The second starts from files that hold half-finished
 * working tables and checks which copy of the rows survives.
 */
#include <gtest/gtest.h>

#include "legacy_fixture.h"
#include "schema_support.h"
#include "store/schema.h"

using namespace lumaret;
using namespace lumaret::testing_support;

namespace {

// Fixtures append to this script, and some run schema::kTableScript a second time over it, so that
// script has to tolerate tables that already exist. The ids i1 and i2 are what the Interaction
// queries below look for.
const std::string kFirstLayout =
    std::string(schema::kTableScript) +
    "INSERT INTO \"User\" (id, name, email, is_local, created_at, updated_at) VALUES"
    " ('local-default','本地用户','local@lumaret.local',1,'t','t');"
    "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES ('c1','local-default','甲','t','t');"
    "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary) VALUES"
    " ('i1','local-default','c1','2024-01-01','一'), ('i2','local-default','c1','2024-01-02','二');";

// Stands for the working copy a rebuild of Interaction fills. Its source list already includes
// 'archive', and a row inserted without a source gets 'manual'.
const std::string kInteractionNew =
    "CREATE TABLE \"Interaction__new\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"contact_id\" TEXT,"
    " \"action_id\" TEXT, \"event_id\" TEXT, \"occurred_at\" DATETIME NOT NULL, \"channel\" TEXT, \"summary\" TEXT NOT NULL,"
    " \"source\" TEXT NOT NULL DEFAULT 'manual' CHECK(\"source\" IN ('manual','event','action','archive')), \"source_ref\" TEXT,"
    " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, \"deleted_at\" TEXT);";

// Only the part after the table name, so a fixture can put it behind any name. The CHECK has no
// 'interaction', which marks the older layout of the note links.
const std::string kOldNoteEntity =
    "(\"id\" TEXT NOT NULL PRIMARY KEY, \"note_id\" TEXT NOT NULL, \"user_id\" TEXT NOT NULL,"
    " \"entity_type\" TEXT NOT NULL CHECK(\"entity_type\" IN ('contact','project','action','event')), \"entity_id\" TEXT NOT NULL,"
    " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);";

// A trigger whose body names the rebuilt table: SQLite then refuses to give the new table its name,
// which fails the rebuild after its copy, in the middle of its work.
std::string breaker(const char* table) {
  // SQLite wants the table a trigger is attached to when the trigger is created, so each fixture
  // must hold VerificationToken. The trigger need not fire to do its work.
  return std::string("CREATE TRIGGER breaker AFTER INSERT ON VerificationToken BEGIN SELECT COUNT(*) FROM \"") + table +
         "\"; END;";
}

}  // namespace

// Each case reads the same query at both stages. In the first, "0|i1,i2" means no 'archive' in the
// source list and both rows present, and "1|i1,i2" the list widened with the same rows. In the
// oldest layout the users go from 2 to 3 only when the upgrade succeeds.
TEST(Recovery, AFailedRebuildLeavesTheFileAsItWasAndTheNextOpeningCompletes) {
  struct Case {
    const char* name;
    std::string fixture;
    // The table whose rebuild must fail; it goes into the trigger's body, so it has to be one this
    // fixture causes to be rebuilt.
    const char* table;
    const char* state;  // query describing the table's layout and rows
    const char* before;
    const char* after;
  } cases[] = {
      {"interaction source list", kFirstLayout, "Interaction",
       "SELECT instr(sql, '''archive''') > 0, (SELECT group_concat(id) FROM Interaction) FROM sqlite_master WHERE name='Interaction'",
       "0|i1,i2", "1|i1,i2"},
      {"contact with notes", kFirstLayout + "ALTER TABLE Contact ADD COLUMN notes TEXT; UPDATE Contact SET notes='n';",
       "Contact",
       "SELECT COUNT(*), (SELECT group_concat(id || nickname) FROM Contact) FROM pragma_table_info('Contact') WHERE name='notes'",
       "1|c1甲", "0|c1甲"},
      {"oldest layout", std::string(kLegacyTables) + kLegacyRows, "Contact",
       "SELECT COUNT(*), (SELECT COUNT(*) FROM Contact), (SELECT COUNT(*) FROM \"User\"), (SELECT sql LIKE '%isLocal%' FROM"
       " sqlite_master WHERE name='User') FROM pragma_table_info('Contact') WHERE name='ownerId'",
       "1|3|2|1", "0|3|3|0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The trigger comes last, once the fixture has made the table it is attached to.
    auto path = old_file("inject", k.fixture + breaker(k.table));
    auto failed = open_file(path);
    ASSERT_FALSE(failed.ok());
    // Without this, a fixture broken in some other way would also pass as a failed opening.
    EXPECT_NE(failed.error_text().find("breaker"), std::string::npos) << failed.error_text();
    {
      auto c = raw(path);
      EXPECT_EQ(one(c, k.state), k.before);
      // An underscore matches any character in LIKE, hence the escapes: only names truly ending in
      // two underscores and "new" count.
      EXPECT_EQ(one(c, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_\\_new' ESCAPE '\\'"), "0");
      EXPECT_FALSE(open_file(path).ok());  // the same failure again, nothing worse
      exec(c, "DROP TRIGGER breaker");
    }
    auto st = open_file(path);
    ASSERT_TRUE(st.ok()) << st.error_text();
    auto c = raw(path);
    EXPECT_EQ(one(c, k.state), k.after);
  }
}

// Where the original is gone or empty, the rows come from the leftover table. Where the original
// is complete, it wins: the partial copy has only i1, without a contact, yet "i1一c1,i2二c1" is
// expected. A row with a NULL contact_id would drop out of that list, since || yields NULL and
// group_concat skips it.
TEST(Recovery, LeftoverTablesOfAnInterruptedUpgradeAreTakenBack) {
  struct Case {
    const char* name;
    std::string fixture;
    const char* rows;  // query over the recovered table
    const char* expected;
  } cases[] = {
      {"copy done, original dropped",
       kFirstLayout + kInteractionNew +
           "INSERT INTO Interaction__new (id, user_id, contact_id, occurred_at, summary) SELECT id, user_id, contact_id, occurred_at,"
           " summary FROM Interaction; DROP TABLE Interaction;",
       "SELECT group_concat(id || summary) FROM Interaction", "i1一,i2二"},
      {"original dropped and made again empty",
       kFirstLayout + kInteractionNew +
           "INSERT INTO Interaction__new (id, user_id, contact_id, occurred_at, summary) SELECT id, user_id, contact_id, occurred_at,"
           " summary FROM Interaction; DROP TABLE Interaction;" +
           schema::kTableScript,
       "SELECT group_concat(id || summary) FROM Interaction", "i1一,i2二"},
      {"partial copy beside the complete original",
       kFirstLayout + kInteractionNew +
           "INSERT INTO Interaction__new (id, user_id, occurred_at, summary) VALUES ('i1','local-default','2024-01-01','一');",
       "SELECT group_concat(id || summary || contact_id) FROM Interaction", "i1一c1,i2二c1"},
      {"note links renamed away",
       kFirstLayout + "DROP TABLE NoteEntity; CREATE TABLE \"NoteEntity__mig\" " + kOldNoteEntity +
           "INSERT INTO NoteEntity__mig (id, note_id, user_id, entity_type, entity_id) VALUES ('ne1','n1','local-default','contact','c1');",
       "SELECT group_concat(id || entity_id) FROM NoteEntity", "ne1c1"},
      {"note links renamed away, new table made empty",
       kFirstLayout + "DROP TABLE NoteEntity; CREATE TABLE \"NoteEntity__mig\" " + kOldNoteEntity +
           "INSERT INTO NoteEntity__mig (id, note_id, user_id, entity_type, entity_id) VALUES"
           " ('ne1','n1','local-default','contact','c1');" +
           schema::kTableScript,
       "SELECT group_concat(id || entity_id) FROM NoteEntity", "ne1c1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto path = old_file("leftover", k.fixture);
    auto st = open_file(path);
    ASSERT_TRUE(st.ok()) << st.error_text();
    {
      auto c = raw(path);
      EXPECT_EQ(one(c, k.rows), k.expected);
      EXPECT_EQ(
          one(c,
              "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%\\_\\_new' ESCAPE '\\' OR name LIKE '%\\_\\_mig' ESCAPE '\\'"),
          "0");
    }
    // Interaction and NoteEntity are compared by column names alone; the other tables must match
    // in declared types too.
    expect_brought_up_to_date(path, {"Interaction", "NoteEntity"});
  }
}
