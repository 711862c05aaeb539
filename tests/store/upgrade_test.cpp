/*
 * Writes database files in earlier layouts, opens them with open_file so the upgrade runs, and
 * compares rows and schema with what is expected. Most tests build the old file as one SQL script,
 * while two start from a current file and take parts away. After the first checks,
 * expect_brought_up_to_date usually opens the file again and compares it with a freshly made
 * reference, which also shows that repeated openings change nothing. Raw connections used for
 * reading sit in their own block where the file is opened again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "schema_support.h"
#include "store/schema.h"

using namespace lumaret;
using namespace lumaret::testing_support;

namespace {

// The owner that the other fixture rows name in user_id. It has to run after the script that
// creates the User table.
const char* const kUser =
    "INSERT INTO \"User\" (id, name, email, is_local, created_at, updated_at) VALUES "
    "('local-default','本地用户','local@lumaret.local',1,'2023-01-01T00:00:00.000Z','2023-01-01T00:00:00.000Z');";

}  // namespace

// Covers what the upgrade fills in on its own: contact dates, importance words, event participants
// and the columns that came later.
TEST(Upgrade, FirstLayoutGainsLaterColumnsTablesAndParticipants) {
  // The four events cover the cases for participants: e1 has an existing contact, e2 is deleted
  // but its contact exists, e3 points to a contact that is not there, and e4 has none. Only e1 and
  // e2 should give a participant.
  auto path = old_file(
      "first",
      std::string(schema::kTableScript) + kUser +
          "INSERT INTO Contact (id, user_id, nickname, importance, created_at, updated_at) VALUES"
          " ('c1','local-default','甲','high','2023-02-01T00:00:00.000Z','t'),"
          " ('c2','local-default','乙','normal','2023-03-01T00:00:00.000Z','t');"
          "INSERT INTO Event (id, user_id, title, event_type, contact_id, created_at, updated_at, deleted_at) VALUES"
          " ('e1','local-default','会','meeting','c1','t','t',NULL),"
          " ('e2','local-default','旧','call','c2','t','t','2023-05-01T00:00:00.000Z'),"
          " ('e3','local-default','断','call','gone','t','t',NULL),"
          " ('e4','local-default','无','call',NULL,'t','t',NULL);"
          "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref) VALUES"
          " ('i1','local-default','c1','2023-04-01','聊','event','e1');"
          "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime) VALUES ('m1','local-default','avatar','contact','c1','image/png');"
          "INSERT INTO EntityLink (id, user_id, from_type, from_id, to_type, to_id, relation_type) VALUES"
          " ('l1','local-default','event','e1','contact','c1','participant');");
  ASSERT_TRUE(open_file(path).ok());
  {
    // In the participant strings checked in this block, "136" is two values side by side: 1
    // because role is NULL, then 36, the length of the generated id.
    auto c = raw(path);
    // With no earlier value, last_interaction_at takes the contact's created_at, even for c1,
    // which has an interaction of 2023-04-01. The importance 'normal' becomes 'medium', and 'high'
    // stays.
    EXPECT_EQ(strings(c, "SELECT id, last_interaction_at, importance FROM Contact ORDER BY id"),
              (std::vector<std::string>{"c1|2023-02-01T00:00:00.000Z|high", "c2|2023-03-01T00:00:00.000Z|medium"}));
    // One participant per event with a living contact, deleted events included.
    EXPECT_EQ(
        strings(
            c,
            "SELECT event_id || '>' || contact_id || ':' || (role IS NULL) || length(id) FROM EventParticipant ORDER BY event_id"),
        (std::vector<std::string>{"e1>c1:136", "e2>c2:136"}));
    // The end of the string reads as source 'event', source_ref 'e1', then 1 for an updated_at
    // that is NULL: an old row is not given an invented time of change.
    EXPECT_EQ(
        one(c, "SELECT id || contact_id || summary || source || source_ref || (updated_at IS NULL) FROM Interaction"),
        "i1c1聊evente11");
    // Joining with || gives NULL as soon as one part is NULL, so this also requires that the added
    // storage_key is not NULL.
    EXPECT_EQ(one(c, "SELECT storage_key || '|' || (deleted_at IS NULL) FROM Media"), "|1");
    EXPECT_EQ(one(c, "SELECT id || (label IS NULL) FROM EntityLink"), "l11");
    // The inserts of this test add no tag, so these four rows do not come from them.
    EXPECT_EQ(one(c, "SELECT COUNT(*) FROM Tag"), "4");
  }
  // Interaction is listed because its rebuild declares its own column types, so only its column
  // names are compared.
  expect_brought_up_to_date(path, {"Interaction"});
  auto c = raw(path);
  EXPECT_EQ(one(c, "SELECT COUNT(*) FROM EventParticipant"), "2");  // later openings add nothing
}

// Older columns are renamed, filled or dropped here, and free text in a dropped column must come
// out as a note instead of being lost.
TEST(Upgrade, TablesWithNotesOrDescriptionAreRebuiltKeepingTheirValues) {
  // The table script is turned back into an older layout by renaming and adding columns, then
  // filled with rows that each test one rule: c1 has no nickname, c2 has a number as importance
  // and no last contact, c3 has only spaces as notes, e2 has no start, and p1 is deleted but has a
  // description.
  auto path = old_file(
      "notes",
      std::string(schema::kTableScript) + kUser +
          "ALTER TABLE Contact ADD COLUMN notes TEXT;"
          "ALTER TABLE Contact RENAME COLUMN address TO city;"
          "ALTER TABLE Contact RENAME COLUMN last_interaction_at TO last_contacted_at;"
          "ALTER TABLE Event ADD COLUMN description TEXT;"
          "ALTER TABLE Event RENAME COLUMN event_type TO type;"
          "ALTER TABLE Project ADD COLUMN description TEXT;"
          "ALTER TABLE Action ADD COLUMN description TEXT;"
          "ALTER TABLE Action ADD COLUMN event_id TEXT;"
          "CREATE INDEX \"Action_user_id_event_id_idx\" ON \"Action\"(\"user_id\", \"event_id\");"
          "INSERT INTO Contact (id, user_id, nickname, name, city, importance, last_contacted_at, keep_in_touch_cadence_days,"
          " created_at, updated_at, archived_at, deleted_at, notes) VALUES"
          " ('c1','local-default',NULL,'张三','上海','normal','2024-01-01T00:00:00.000Z',14,'2023-01-01','2023-01-02','2023-06-01',NULL,'备注'),"
          " ('c2','local-default','李','李四',NULL,1,NULL,NULL,'2023-02-01','2023-02-02',NULL,'2023-07-01',NULL),"
          " ('c3','local-default','王',NULL,NULL,'high',NULL,NULL,'2023-03-01','2023-03-02',NULL,NULL,'  ');"
          "INSERT INTO Event (id, user_id, title, type, start_at, contact_id, created_at, updated_at, deleted_at, description) VALUES"
          " ('e1','local-default','周会','meeting','2024-02-01T09:00:00.000Z','c1','2023-01-01','2023-01-01',NULL,'议程'),"
          " ('e2','local-default','无时','call',NULL,NULL,'2023-01-05','2023-01-05','2023-08-01',NULL);"
          "INSERT INTO Project (id, user_id, title, template, stage, updated_at, deleted_at, description) VALUES"
          " ('p1','local-default','项目','general','进行中','t','2023-09-01','范围');"
          "INSERT INTO Action (id, user_id, title, status, contact_id, project_id, updated_at, event_id, description) VALUES"
          " ('a1','local-default','做','done','c1','p1','t','e1','细节\n第二行');");
  // The dropped columns' text, each as a note linked to its record and titled after it; a blank one
  // gives none, a deleted record a deleted note.
  const std::string kept_text =
      "SELECT ne.entity_type, ne.entity_id, n.title, n.body, IFNULL(n.deleted_at, '-'), n.user_id FROM Note n"
      " JOIN NoteEntity ne ON ne.note_id = n.id ORDER BY ne.entity_type";
  // Five rows carry text, but the blank notes of c3 give nothing, so four notes remain, sorted by
  // entity type. The contact's note is titled 张三, its name, as c1 had no nickname. The project's
  // note bears the project's own deletion date, and "-" stands for a note that is not deleted.
  const std::vector<std::string> notes = {
      "action|a1|做|细节\n第二行|-|local-default",
      "contact|c1|张三|备注|-|local-default",
      "event|e1|周会|议程|-|local-default",
      "project|p1|项目|范围|2023-09-01|local-default",
  };
  auto first = open_file(path);
  ASSERT_TRUE(first.ok()) << first.error_text();
  {
    auto c = raw(path);
    EXPECT_EQ(strings(c, kept_text), notes);
    // For c1 the empty nickname is filled from the name, city arrives as address and 'normal' as
    // 'medium'. For c2 the number 1 becomes 'low' and the missing last contact becomes its
    // created_at, 2023-02-01. Archive and deletion dates must pass through unchanged.
    EXPECT_EQ(strings(c,
                      "SELECT id, nickname, name, address, importance, last_interaction_at, keep_in_touch_cadence_days,"
                      " archived_at, deleted_at FROM Contact ORDER BY id"),
              (std::vector<std::string>{
                  "c1|张三|张三|上海|medium|2024-01-01T00:00:00.000Z|14|2023-06-01|NULL",
                  "c2|李|李四|NULL|low|2023-02-01|NULL|NULL|2023-07-01",
                  "c3|王|NULL|NULL|high|2023-03-01|NULL|NULL|NULL",
              }));
    // The old type column stays beside event_type with the same value. e2 had no start_at and gets
    // its created_at, 2023-01-05.
    EXPECT_EQ(strings(c, "SELECT id, type, event_type, start_at, deleted_at FROM Event ORDER BY id"),
              (std::vector<std::string>{"e1|meeting|meeting|2024-02-01T09:00:00.000Z|NULL",
                                        "e2|call|call|2023-01-05|2023-08-01"}));
    // A NULL in any joined column would make the whole answer NULL, so this one string shows that
    // title, stage and deletion date all survived.
    EXPECT_EQ(one(c, "SELECT title || stage || deleted_at FROM Project"), "项目进行中2023-09-01");
    EXPECT_EQ(one(c, "SELECT title || status || contact_id || project_id FROM Action"), "做donec1p1");
    // Each old name is looked for in all four tables, whether or not that table had it. The column
    // "type" is left out of the list because Event keeps it.
    for (const char* t : {"Contact", "Event", "Project", "Action"}) {
      auto names = column_names(c, t);
      for (const char* gone : {"notes", "description", "city", "last_contacted_at", "event_id"})
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << t << "." << gone;
    }
    // Looks for the constraint word for word in the stored definition, as column names and values
    // alone would not show that the rebuilt table limits importance to the three words.
    EXPECT_NE(one(c, "SELECT sql FROM sqlite_master WHERE name='Contact'")
                  .find("CHECK(\"importance\" IN ('low','medium','high'))"),
              std::string::npos);
    // The rebuilt tables have their indexes back in the same opening.
    EXPECT_EQ(
        one(c,
            "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Contact_user_id_email_key','Event_user_id_start_at_idx')"),
        "2");
  }
  // The extra entry allows the type column that Event keeps and a new file lacks; without it the
  // comparison of column names would fail.
  expect_brought_up_to_date(path, {"Contact", "Event", "Project", "Action", "Interaction"}, {{"Event", {"type"}}});
  auto c = raw(path);
  EXPECT_EQ(strings(c, kept_text), notes);  // written once: later openings add none
}

// Each case is one old layout with a few queries on the upgraded file. The project case shows the
// rule by row: p1, with template event_prep and stage 筹备中, becomes general and 待启动 with a new
// updated_at, while p4 has a stage the upgrade does not know and keeps template, stage and
// updated_at. The final digit in each entry is 1 where updated_at changed.
TEST(Upgrade, OlderLayoutsReachTheCurrentOne) {
  struct Case {
    const char* name;
    // Order matters in these scripts. The case with missing columns puts its CREATE statements in
    // front of the user's insert and does without the table script. The note link case creates its
    // NoteEntity before the table script, so that the script finds the table there and the older
    // CHECK stays in the file until the opening.
    std::string fixture;
    // Flags are joined without a separator, so an answer such as "做10" reads as the title, 1 for a
    // NULL project_id and 0 columns named event_id. Likewise "2023-01-011" is the date 2023-01-01
    // followed by 1 for a missing cadence. The link ne2 points to a note that does not exist and
    // must still be kept.
    std::vector<std::pair<std::string, std::string>> checks;  // query, expected first row
  } cases[] = {
      {"contact columns of older releases",
       std::string(schema::kTableScript) + kUser +
           "ALTER TABLE Contact RENAME COLUMN address TO city;"
           "ALTER TABLE Contact RENAME COLUMN last_interaction_at TO last_contacted_at;"
           "ALTER TABLE Contact ADD COLUMN reminder_enabled INTEGER NOT NULL DEFAULT 1;"
           "ALTER TABLE Contact ADD COLUMN reminder_interval_days INTEGER;"
           "CREATE INDEX \"Contact_user_id_reminder_enabled_last_contacted_at_idx\" ON \"Contact\"(\"user_id\", \"reminder_enabled\", \"last_contacted_at\");"
           "INSERT INTO Contact (id, user_id, nickname, city, last_contacted_at, reminder_interval_days, created_at, updated_at) VALUES"
           " ('c1','local-default','甲','北京','2024-03-03T00:00:00.000Z',7,'t','t'),"
           " ('c2','local-default','乙','广州','2024-04-04T00:00:00.000Z',NULL,'t','t');",
       {{"SELECT group_concat(address || last_interaction_at, ',') FROM (SELECT * FROM Contact ORDER BY id)",
         "北京2024-03-03T00:00:00.000Z,广州2024-04-04T00:00:00.000Z"},
        {"SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name IN ('reminder_enabled','reminder_interval_days','city')",
         "0"},
        {"SELECT id FROM Contact WHERE address = '广州'", "c2"}}},
      {"later columns missing",
       std::string(kUser).insert(
           0,
           "CREATE TABLE \"User\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"name\" TEXT, \"email\" TEXT, \"is_local\" INTEGER NOT NULL DEFAULT 0,"
           " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, \"updated_at\" DATETIME NOT NULL,"
           " \"email_verified\" DATETIME, \"image\" TEXT, \"wechat_union_id\" TEXT, \"openid_web\" TEXT, \"openid_mini\" TEXT, \"password_hash\" TEXT);"
           "CREATE TABLE \"Contact\" (\"id\" TEXT PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"nickname\" TEXT, \"name\" TEXT, \"company\" TEXT,"
           " \"title\" TEXT, \"address\" TEXT, \"email\" TEXT, \"phone\" TEXT, \"wechat\" TEXT, \"importance\" INTEGER NOT NULL DEFAULT 1,"
           " \"last_interaction_at\" TEXT, \"created_at\" TEXT NOT NULL, \"updated_at\" TEXT NOT NULL);"
           "CREATE TABLE \"Event\" (\"id\" TEXT PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"title\" TEXT NOT NULL, \"event_type\" TEXT NOT NULL,"
           " \"start_at\" TEXT, \"end_at\" TEXT, \"location\" TEXT, \"reminder_enabled\" INTEGER NOT NULL DEFAULT 1, \"reminder_at\" TEXT,"
           " \"contact_id\" TEXT, \"created_at\" TEXT NOT NULL, \"updated_at\" TEXT NOT NULL);"
           "CREATE TABLE \"Action\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"title\" TEXT NOT NULL,"
           " \"status\" TEXT NOT NULL DEFAULT 'inbox', \"priority\" INTEGER NOT NULL DEFAULT 0, \"category\" TEXT, \"due_at\" DATETIME,"
           " \"contact_id\" TEXT, \"event_id\" TEXT, \"completed_at\" DATETIME, \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
           " \"updated_at\" DATETIME NOT NULL);"
           "CREATE INDEX \"Action_user_id_event_id_idx\" ON \"Action\"(\"user_id\", \"event_id\");"
           "CREATE TABLE \"Note\" (\"id\" TEXT PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"title\" TEXT NOT NULL, \"body\" TEXT NOT NULL DEFAULT '',"
           " \"archived_at\" TEXT, \"created_at\" TEXT NOT NULL, \"updated_at\" TEXT NOT NULL);"
           "CREATE TABLE \"Reminder\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"contact_id\" TEXT, \"event_id\" TEXT,"
           " \"trigger_at\" DATETIME NOT NULL, \"kind\" TEXT NOT NULL DEFAULT 'time' CHECK(\"kind\" IN ('time', 'cadence', 'keep_in_touch')),"
           " \"dispatched\" INTEGER NOT NULL DEFAULT 0, \"dismissed\" INTEGER NOT NULL DEFAULT 0, \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);"
           "CREATE TABLE \"Interaction\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"contact_id\" TEXT, \"action_id\" TEXT,"
           " \"event_id\" TEXT, \"occurred_at\" DATETIME NOT NULL, \"channel\" TEXT, \"summary\" TEXT NOT NULL,"
           " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);"
           "CREATE TABLE \"Media\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"user_id\" TEXT NOT NULL, \"kind\" TEXT NOT NULL, \"owner_type\" TEXT NOT NULL,"
           " \"owner_id\" TEXT NOT NULL, \"mime\" TEXT NOT NULL, \"size_bytes\" INTEGER NOT NULL DEFAULT 0, \"sha256\" TEXT, \"filename\" TEXT,"
           " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, \"updated_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP);") +
           "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES ('c1','local-default','甲','2023-01-01','t');"
           "INSERT INTO Event (id, user_id, title, event_type, contact_id, created_at, updated_at) VALUES ('e1','local-default','会','visit','c1','t','t');"
           "INSERT INTO Action (id, user_id, title, event_id, updated_at) VALUES ('a1','local-default','做','e1','t');"
           "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES ('n1','local-default','记','正文','t','t');"
           "INSERT INTO Reminder (id, user_id, contact_id, trigger_at, kind) VALUES ('r1','local-default','c1','2024-01-01','cadence');"
           "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary) VALUES ('i1','local-default','c1','2024-01-02','谈');"
           "INSERT INTO Media (id, user_id, kind, owner_type, owner_id, mime, size_bytes) VALUES ('m1','local-default','avatar','contact','c1','image/png',9);",
       {{"SELECT event_type || '|' || (reminder_lead_minutes IS NULL) || (project_id IS NULL) || (archived_at IS NULL) FROM Event",
         "visit|111"},
        {"SELECT title || (project_id IS NULL) || (SELECT COUNT(*) FROM pragma_table_info('Action') WHERE name='event_id') FROM Action",
         "做10"},
        {"SELECT body || (imported_from IS NULL) || (imported_at IS NULL) FROM Note", "正文11"},
        {"SELECT kind || (invitation_token IS NULL) FROM Reminder", "cadence1"},
        {"SELECT summary || source || (source_ref IS NULL) FROM Interaction", "谈manual1"},
        {"SELECT size_bytes || '|' || storage_key || '|' FROM Media", "9||"},
        {"SELECT last_interaction_at || (keep_in_touch_cadence_days IS NULL) FROM Contact", "2023-01-011"}}},
      {"retired project template and stage",
       std::string(schema::kTableScript) + kUser +
           "INSERT INTO Project (id, user_id, title, template, stage, updated_at) VALUES"
           " ('p1','local-default','a','event_prep','筹备中','old'), ('p2','local-default','b','event_prep','进行中','old'),"
           " ('p3','local-default','c','event_prep','已收尾','old'), ('p4','local-default','d','event_prep','别的','old'),"
           " ('p5','local-default','e','general','计划','old'), ('p6','local-default','f','general','进行中','old');",
       {{"SELECT group_concat(id || template || stage || (updated_at <> 'old'), ',') FROM (SELECT * FROM Project ORDER BY id)",
         "p1general待启动1,p2general进行中1,p3general已完成1,p4event_prep别的0,p5general待启动1,p6general进行中0"}}},
      {"note links without interaction",
       std::string(
           "CREATE TABLE \"NoteEntity\" (\"id\" TEXT NOT NULL PRIMARY KEY, \"note_id\" TEXT NOT NULL, \"user_id\" TEXT NOT NULL,"
           " \"entity_type\" TEXT NOT NULL CHECK(\"entity_type\" IN ('contact','project','action','event')), \"entity_id\" TEXT NOT NULL,"
           " \"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE(\"note_id\", \"entity_type\", \"entity_id\"));"
           "CREATE INDEX \"ix_NoteEntity_note\" ON \"NoteEntity\"(\"note_id\");") +
           std::string(schema::kTableScript) + kUser +
           "INSERT INTO Note (id, user_id, title, created_at, updated_at) VALUES ('n1','local-default','记','t','t');"
           "INSERT INTO NoteEntity VALUES ('ne1','n1','local-default','contact','c1','2023-01-01'),"
           " ('ne2','gone-note','local-default','event','e1','2023-01-02');",
       {{"SELECT group_concat(id || note_id || entity_type || entity_id || created_at, ',') FROM (SELECT * FROM NoteEntity ORDER BY id)",
         "ne1n1contactc12023-01-01,ne2gone-noteevente12023-01-02"},
        {"SELECT instr(sql, '''interaction''') > 0 FROM sqlite_master WHERE name='NoteEntity'", "1"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share a name but not a file, since each call makes a new folder.
    auto path = old_file("older", k.fixture);
    auto st = open_file(path);
    ASSERT_TRUE(st.ok()) << st.error_text();
    {
      auto c = raw(path);
      // Only the first row of an answer is compared, so queries over several rows gather them with
      // group_concat from an ordered subquery. The query is printed on failure because the case
      // name alone does not tell which check went wrong.
      for (const auto& [q, want] : k.checks) EXPECT_EQ(one(c, q), want) << q;
    }
    // One set serves all cases, so Contact, Project and the other tables not named here are
    // compared with their types as well. Indexes must equal the reference too, which means that an
    // old index over a dropped column may not remain.
    expect_brought_up_to_date(path, {"Interaction", "NoteEntity"});
  }
}

// Two interactions logged from the same record for the same contact (written before the unique
// index existed, or while a rebuild had dropped it) used to stop every opening at the index. Every
// row and its text stay; one of them, live before deleted and then the oldest, keeps the key.
TEST(Upgrade, InteractionsRepeatingASourceKeyAreKeptAndTheFileOpens) {
  // i1, i2 and i3 share source, source_ref and contact. i2 has the earliest created_at but is
  // deleted, so it loses to the live rows, and i1 of 2024-01-02 wins over i3 of 2024-01-03. i4 has
  // the same source but another contact, so it repeats nothing.
  const std::string rows =
      "INSERT INTO Contact (id, user_id, nickname, created_at, updated_at) VALUES"
      " ('c1','local-default','甲','t','t'), ('c2','local-default','乙','t','t');"
      "INSERT INTO Interaction (id, user_id, contact_id, occurred_at, summary, source, source_ref, created_at, deleted_at)"
      " VALUES ('i1','local-default','c1','2024-01-01','一','archive','a1','2024-01-02',NULL),"
      " ('i2','local-default','c1','2024-01-01','二','archive','a1','2024-01-01','2024-03-01'),"
      " ('i3','local-default','c1','2024-01-01','三','archive','a1','2024-01-03',NULL),"
      " ('i4','local-default','c2','2024-01-01','四','archive','a1','2024-01-04',NULL);";
  // The first layout's CHECK on source lacks 'archive': its rows say 'event' instead.
  std::string first_layout = std::string(schema::kTableScript) + kUser + rows;
  // The 9 is the length of the searched text with both of its quotes. The loop ends because the
  // replacement does not contain what is searched for.
  for (size_t p; (p = first_layout.find("'archive'")) != std::string::npos;) first_layout.replace(p, 9, "'event'");

  // The second file gets its layout from a real opening, so that only the index and the repeated
  // rows set it apart from an up-to-date one.
  auto current = fresh_db_path("source-twice-current");
  ASSERT_TRUE(open_file(current).ok());
  {
    auto c = raw(current);
    // The index has to go first, as it would refuse the repeated rows.
    exec(c, "DROP INDEX idx_interaction_source_ref_contact;" + rows);
  }
  const struct {
    const char* name;
    std::filesystem::path path;
  } cases[] = {
      {"first layout", old_file("source-twice-first", first_layout)},
      {"current layout without the unique index", current},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = open_file(k.path);
    ASSERT_TRUE(st.ok()) << st.error_text();
    auto c = raw(k.path);
    // The losing rows i2 and i3 give up only their source_ref, shown as "-"; contact and summary
    // stay, and no row is removed or merged.
    EXPECT_EQ(strings(c, "SELECT id, contact_id, summary, IFNULL(source_ref, '-') FROM Interaction ORDER BY id"),
              (std::vector<std::string>{"i1|c1|一|a1", "i2|c1|二|-", "i3|c1|三|-", "i4|c2|四|a1"}));
    // Shows that the keys were freed before the index was made; SQLite cannot create a unique
    // index over rows that still repeat.
    EXPECT_EQ(indexes(c).count("idx_interaction_source_ref_contact"), 1u);
    // With the index now in place, another opening must find nothing that stops it.
    auto again = open_file(k.path);
    EXPECT_TRUE(again.ok()) << again.error_text();
  }
}

namespace {

// The tables of the cloud link as builds that made them on first use wrote them (a sync pass, an
// avatar upload, a conflict), each in the text it ran.
const char* const kRetryOnFirstUse =
    "CREATE TABLE IF NOT EXISTS \"SyncPullRetry\" (\n"
    "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"op\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL,\n"
    "  \"data\" TEXT,\n"
    "  \"attempts\" INTEGER NOT NULL DEFAULT 0,\n"
    "  \"guard\" TEXT,\n"
    "  \"revision\" INTEGER\n"
    ");";
// SQLite stores a table's definition from its name onward as written, line breaks and spaces
// included. One test compares that stored text with a new file's, so reformatting these strings
// would break it.
const char* const kAvatarOnFirstUse =
    "CREATE TABLE IF NOT EXISTS \"SyncAvatarUpload\" (\n"
    "  \"media_id\" TEXT NOT NULL PRIMARY KEY,\n"
    "  \"storage_key\" TEXT NOT NULL,\n"
    "  \"sent\" INTEGER NOT NULL DEFAULT 0\n"
    ");";
// The four tables that both linked cases have in the same form. The index on SyncConflicts is made
// here as well, since dropping the table removes it.
const char* const kOthersOnFirstUse =
    "CREATE TABLE IF NOT EXISTS \"SyncPulledStamp\" (\n"
    "  \"tbl\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL,\n"
    "  \"updated_at\" TEXT NOT NULL,\n"
    "  PRIMARY KEY (\"tbl\", \"row_id\")\n"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS \"SyncRowVersion\" (\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"row_key\" TEXT NOT NULL,\n"
    "  \"digest\" TEXT NOT NULL,\n"
    "  \"revision\" INTEGER NOT NULL,\n"
    "  PRIMARY KEY (\"kind\", \"row_key\")\n"
    ") WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS \"SyncConflicts\" (\n"
    "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL DEFAULT '',\n"
    "  \"reason\" TEXT NOT NULL,\n"
    "  \"created_at\" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS \"SyncConflicts_created_at_idx\" ON \"SyncConflicts\"(\"created_at\" DESC);"
    "CREATE TABLE IF NOT EXISTS \"SyncRemoval\" (\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"row_key\" TEXT NOT NULL,\n"
    "  \"data\" TEXT NOT NULL,\n"
    "  \"removed_at\" TEXT NOT NULL,\n"
    "  \"sent\" INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY (\"kind\", \"row_key\")\n"
    ") WITHOUT ROWID;";

// Used both to drop the tables and to compare them. A link table left out of this list would
// survive from the first opening and its upgrade would go untested.
const char* const kSyncTableNames[] = {"SyncPullRetry",  "SyncAvatarUpload", "SyncPulledStamp",
                                       "SyncRowVersion", "SyncConflicts",    "SyncRemoval"};

}  // namespace

// A file of a build that made the link's tables itself ends with the layout a new file gets, and
// keeps what waits in them; where that build ran the very texts the set-up runs, the stored
// definitions are the same word for word.
TEST(Upgrade, TheLinksTablesOfBuildsThatMadeThemOnFirstUseTakeTheNewLayout) {
  // The inserts name neither revision nor sent, because the older of the two linked layouts lacks
  // those columns. After the upgrade they must read as NULL and 0.
  const std::string waiting =
      "INSERT INTO SyncPullRetry (kind, op, row_id, data, attempts) VALUES ('contact_tag', 'INSERT', 'x1', '{}', 2);"
      "INSERT INTO SyncAvatarUpload (media_id, storage_key) VALUES ('m1', 'k1');"
      "INSERT INTO SyncRemoval (kind, row_key, data, removed_at) VALUES ('tag', 't1', '{}', '2026-01-01T00:00:00.000Z');";
  struct Case {
    const char* name;
    std::string fixture;  // run on a new file whose link tables are gone
    // False where the old tables lack columns: then the columns must agree, but the stored text is
    // not compared.
    bool same_text;
    // In "x1|2|NULL m1|k1|0 t1|0" the three groups are the waiting change with its attempts and
    // revision, the picture with its key and sent mark, and the removal with its sent mark.
    std::string kept;  // what waited, read back; empty when nothing did
  } cases[] = {
      {"never linked", "", true, ""},
      {"linked by the last such build", std::string(kRetryOnFirstUse) + kAvatarOnFirstUse + kOthersOnFirstUse + waiting,
       true, "x1|2|NULL m1|k1|0 t1|0"},
      {"linked before waiting changes kept their revision and sent pictures their mark",
       std::string("CREATE TABLE IF NOT EXISTS \"SyncPullRetry\" (\n"
                   "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                   "  \"kind\" TEXT NOT NULL,\n"
                   "  \"op\" TEXT NOT NULL,\n"
                   "  \"row_id\" TEXT NOT NULL,\n"
                   "  \"data\" TEXT,\n"
                   "  \"attempts\" INTEGER NOT NULL DEFAULT 0,\n"
                   "  \"guard\" TEXT\n"
                   ");"
                   "CREATE TABLE IF NOT EXISTS \"SyncAvatarUpload\" (\n"
                   "  \"media_id\" TEXT NOT NULL PRIMARY KEY,\n"
                   "  \"storage_key\" TEXT NOT NULL\n"
                   ");") +
           kOthersOnFirstUse + waiting,
       false, "x1|2|NULL m1|k1|0 t1|0"},
  };
  // A reference to the one shared connection, which stays open for the whole test run.
  auto& ref = reference().conn;
  // GLOB respects case, so the pattern takes names with a capital after "Sync" and passes over
  // SQLite's own automatic indexes. The named index on SyncConflicts is included, while SyncState
  // is not one of the tables dropped here.
  const std::string link_master =
      "SELECT type, name, sql FROM sqlite_master WHERE name GLOB 'Sync[A-Z]*' AND name <> 'SyncState' ORDER BY name";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto path = fresh_db_path("link-tables");
    // Opening first gives the file everything else in its current form, so that only the link's
    // tables differ from a new file.
    ASSERT_TRUE(open_file(path).ok());
    {
      auto c = raw(path);
      // The names are dropped before the fixture runs; its CREATE statements say IF NOT EXISTS and
      // would otherwise leave the new tables in place.
      for (const char* t : kSyncTableNames) exec(c, std::string("DROP TABLE \"") + t + "\"");
      if (!k.fixture.empty()) exec(c, k.fixture);
    }
    // The opening that upgrades the fixture happens inside this helper. A failed ASSERT there
    // returns only from the helper, so the wrapper is needed to stop this test as well. The
    // rebuilt set is empty, so every table is compared with its types.
    ASSERT_NO_FATAL_FAILURE(expect_brought_up_to_date(path, {}));
    auto c = raw(path);
    // Stricter than the helper's comparison, which treats columns as a set: here order, NOT NULL,
    // defaults and key membership count too, so an added column must end up in the same place as
    // in a new file.
    for (const char* t : kSyncTableNames) EXPECT_EQ(columns(c, t), columns(ref, t)) << t;
    if (k.same_text) {
      EXPECT_EQ(strings(c, link_master), strings(ref, link_master));
    }
    std::string kept;
    if (!k.kept.empty()) {
      // COALESCE is needed because a NULL revision would turn the whole joined string into NULL
      // and hide the row id and attempts.
      kept = one(c, "SELECT row_id || '|' || attempts || '|' || COALESCE(revision, 'NULL') FROM SyncPullRetry") + " " +
             one(c, "SELECT media_id || '|' || storage_key || '|' || sent FROM SyncAvatarUpload") + " " +
             one(c, "SELECT row_key || '|' || sent FROM SyncRemoval");
    }
    // Where nothing waited both sides are empty, so the comparison can run for each case.
    EXPECT_EQ(kept, k.kept);
  }
}
