#include "store/migration.h"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/ids.h"
#include "core/utf8.h"
#include "store/legacy_schema.h"
#include "store/schema.h"
#include "store/seed.h"
#include "store/table_rebuild.h"

namespace lumaret {

namespace {

using rebuild::Column;
using rebuild::Spec;

const char* const kColumnProbe = "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name=?";
const char* const kIndexProbe = "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?";

Result<bool> present(sql::Connection& conn, const std::string& probe) {
  auto n = conn.query_int(probe);
  if (!n.ok()) return n.error();
  return *n > 0;
}

// SQLite matches column names without regard to case.
std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

Status single(sql::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st.ok()) return st.error();
  return st->run();
}

Status add_column(sql::Connection& conn, const std::string& table, const std::string& column, const std::string& type) {
  return single(conn, "ALTER TABLE \"" + table + "\" ADD COLUMN \"" + column + "\" " + type);
}

Result<std::string> table_sql(sql::Connection& conn, const std::string& table) {
  auto st = conn.cached("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1");
  if (!st.ok()) return st.error();
  (*st)->bind(1, table);
  auto r = (*st)->step();
  if (!r.ok()) return r.error();
  if (!*r) return sql::no_rows();
  return (*st)->text(0);
}

// Tables left beside their original by a rebuild that an earlier release ran without a
// transaction and that was cut short. Their rows are put back where they belong, so a crash in the
// middle of an upgrade costs nothing and never blocks a later start.
Status recover_leftover_tables(sql::Connection& conn) {
  std::vector<std::string> leftovers;
  {
    auto st = conn.cached(
        "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE '%\\_\\_new' ESCAPE '\\' OR name LIKE "
        "'%\\_\\_mig' ESCAPE '\\')");
    if (!st.ok()) return st.error();
    while (true) {
      auto r = (*st)->step();
      if (!r.ok()) return r.error();
      if (!*r) break;
      leftovers.push_back((*st)->text(0));
    }
  }
  for (const auto& left : leftovers) {
    const std::string base = left.substr(0, left.size() - 5);
    const std::string ql = sql::quoted_name(left), qb = sql::quoted_name(base);
    LUMARET_TRY(rebuild::atomically_without_foreign_keys(conn, [&]() -> Status {
      LUMARET_ASSIGN(bool base_exists, rebuild::table_exists(conn, base));
      LUMARET_ASSIGN(int64_t left_rows, rebuild::row_count(conn, left));
      int64_t base_rows = 0;
      if (base_exists) {
        LUMARET_ASSIGN(base_rows, rebuild::row_count(conn, base));
      }
      if (!base_exists || (base_rows == 0 && left_rows > 0)) {
        // The original is gone (or was re-created empty): the leftover holds the rows.
        if (base_exists) LUMARET_TRY(conn.exec("DROP TABLE " + qb));
        return conn.exec("ALTER TABLE " + ql + " RENAME TO " + qb);
      }
      if (left_rows > 0) {
        // Both hold rows: keep the original's and add whatever only the leftover has.
        LUMARET_ASSIGN(auto base_cols, rebuild::table_columns(conn, base));
        LUMARET_ASSIGN(auto left_cols, rebuild::table_columns(conn, left));
        std::vector<std::string> common;
        for (const auto& c : base_cols)
          for (const auto& l : left_cols)
            if (c == l) common.push_back(c);
        if (!common.empty()) {
          std::string list;
          for (const auto& q : quote_columns(common)) list += (list.empty() ? "" : ", ") + q;
          LUMARET_TRY(conn.exec("INSERT OR IGNORE INTO " + qb + " (" + list + ") SELECT " + list + " FROM " + ql));
        }
      }
      return conn.exec("DROP TABLE " + ql);
    }));
  }
  return {};
}

// Runs the index script one statement at a time. An index that names a column its table does not
// have yet is left for later: SQLite would build it over the name read as a text constant, which
// breaks a later rename of a column to that name and, for a unique index, any table with two rows.
Status run_index_script(sql::Connection& conn) {
  std::map<std::string, std::set<std::string>> columns;
  for (const auto& s : schema::index_statements()) {
    if (!s.index.empty()) {
      auto it = columns.find(s.table);
      if (it == columns.end()) {
        LUMARET_ASSIGN(auto cols, rebuild::table_columns(conn, s.table));
        std::set<std::string> names;
        for (const auto& c : cols) names.insert(lower(c));
        it = columns.emplace(s.table, std::move(names)).first;
      }
      bool complete = true;
      for (const auto& c : s.columns) complete = complete && it->second.count(lower(c)) > 0;
      if (!complete) continue;
    }
    LUMARET_TRY(conn.exec(s.sql));
  }
  return {};
}

// The four tables that older releases kept with a notes or description column, in the layout they
// are rebuilt to. Columns of the old table that later steps would add back empty are carried.
const std::vector<Spec>& notes_rebuild_specs() {
  auto c = [](std::string name, std::string def, std::vector<std::string> sources = {}, std::string fill = {},
              std::string map = {}) {
    return Column{std::move(name), std::move(def), std::move(sources), std::move(fill), std::move(map), true};
  };
  const std::string user_ref = "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE";
  const std::string stamp = "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP";
  const std::string project_ref = "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL";
  const std::string contact_ref = "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL";
  static const std::vector<Spec> specs = {
      {"Contact",
       {c("id", "TEXT NOT NULL PRIMARY KEY"), c("user_id", user_ref),
        c("nickname", "TEXT NOT NULL", {}, "COALESCE({name}, '')"), c("name", "TEXT"), c("company", "TEXT"),
        c("title", "TEXT"), c("address", "TEXT", {"address", "city"}), c("email", "TEXT"), c("phone", "TEXT"),
        c("wechat", "TEXT"),
        c("importance", "TEXT NOT NULL DEFAULT 'low' CHECK(\"importance\" IN ('low','medium','high'))", {}, {},
          "CASE WHEN {} IN ('low','medium','high') THEN {} WHEN {} = 'normal' THEN 'medium' ELSE 'low' END"),
        c("last_interaction_at", "DATETIME NOT NULL", {"last_interaction_at", "last_contacted_at"},
          "COALESCE({created_at}, CURRENT_TIMESTAMP)"),
        c("keep_in_touch_cadence_days", "INTEGER"), c("created_at", stamp), c("updated_at", stamp)},
       {c("archived_at", "TEXT"), c("deleted_at", "TEXT"), c("avatar_storage_key", "TEXT"), c("avatar_mime", "TEXT"),
        c("avatar_width", "INTEGER"), c("avatar_height", "INTEGER"), c("avatar_alt_text", "TEXT")}},
      {"Event",
       {c("id", "TEXT NOT NULL PRIMARY KEY"), c("user_id", user_ref), c("title", "TEXT NOT NULL"),
        c("type", "TEXT NOT NULL", {"type", "event_type"}, "'event'"),
        c("start_at", "DATETIME NOT NULL", {}, "COALESCE({created_at}, CURRENT_TIMESTAMP)"), c("end_at", "DATETIME"),
        c("location", "TEXT"), c("reminder_enabled", "INTEGER NOT NULL DEFAULT 1"), c("reminder_at", "DATETIME"),
        c("reminder_lead_minutes", "INTEGER"), c("contact_id", contact_ref), c("project_id", project_ref),
        c("archived_at", "TEXT"), c("created_at", stamp), c("updated_at", stamp)},
       {c("event_type", "TEXT NOT NULL DEFAULT 'event'"), c("deleted_at", "TEXT")}},
      {"Project",
       {c("id", "TEXT NOT NULL PRIMARY KEY"), c("user_id", user_ref), c("title", "TEXT NOT NULL"),
        c("template", "TEXT NOT NULL"), c("stage", "TEXT NOT NULL"), c("start_at", "DATETIME"), c("due_at", "DATETIME"),
        c("completed_at", "DATETIME"), c("archived_at", "TEXT"), c("created_at", stamp), c("updated_at", stamp)},
       {c("deleted_at", "TEXT")}},
      {"Action",
       {c("id", "TEXT NOT NULL PRIMARY KEY"), c("user_id", user_ref), c("title", "TEXT NOT NULL"),
        c("status", "TEXT NOT NULL DEFAULT 'inbox'"), c("priority", "INTEGER NOT NULL DEFAULT 0"),
        c("category", "TEXT"), c("due_at", "DATETIME"), c("contact_id", contact_ref), c("project_id", project_ref),
        c("completed_at", "DATETIME"), c("archived_at", "TEXT"), c("created_at", stamp), c("updated_at", stamp)},
       {c("deleted_at", "TEXT")}},
  };
  return specs;
}

const Spec& interaction_rebuild_spec() {
  auto c = [](std::string name, std::string def) { return Column{std::move(name), std::move(def), {}, {}, {}, true}; };
  static const Spec spec = {
      "Interaction",
      {c("id", "TEXT NOT NULL PRIMARY KEY"),
       c("user_id", "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE"),
       c("contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL"),
       c("action_id", "TEXT REFERENCES \"Action\"(\"id\") ON DELETE SET NULL"),
       c("event_id", "TEXT REFERENCES \"Event\"(\"id\") ON DELETE SET NULL"), c("occurred_at", "DATETIME NOT NULL"),
       c("channel", "TEXT"), c("summary", "TEXT NOT NULL"),
       c("source", "TEXT NOT NULL DEFAULT 'manual' CHECK(\"source\" IN ('manual','event','action','archive'))"),
       c("source_ref", "TEXT"), c("created_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP"),
       c("deleted_at", "TEXT")},
      {c("updated_at", "TEXT")}};
  return spec;
}

// The text of a notes or description column that a table is about to lose becomes a note linked to
// its record and titled after it, where the record's screen lists its notes. A record the person
// deleted gives a deleted note: the text stays in the file without coming back into view.
Status keep_dropped_text(sql::Connection& conn, const std::string& table) {
  struct Kind {
    const char* table;
    const char* entity;
    const char* label;  // the title when the record has no name
  };
  static const Kind kKinds[] = {{"Contact", "contact", "联系人"},
                                {"Event", "event", "日程"},
                                {"Project", "project", "项目"},
                                {"Action", "action", "待办"}};
  const Kind* kind = nullptr;
  for (const auto& k : kKinds)
    if (table == k.table) kind = &k;
  if (!kind) return {};

  LUMARET_ASSIGN(auto cols, rebuild::table_columns(conn, table));
  auto column = [&](const char* name) -> std::string {
    for (const auto& c : cols)
      if (lower(c) == name) return sql::quoted_name(c);
    return "NULL";
  };
  std::vector<std::string> texts;
  for (const char* name : {"notes", "description"})
    if (std::string c = column(name); c != "NULL") texts.push_back(c);
  if (texts.empty()) return {};
  const std::string name = table == "Contact"
                               ? "COALESCE(NULLIF(TRIM(" + column("nickname") + "), ''), NULLIF(TRIM(" +
                                     column("name") + "), ''))"
                               : "NULLIF(TRIM(" + column("title") + "), '')";
  std::string select = "SELECT id, user_id, " + name + ", " + column("deleted_at");
  std::string any;
  for (const auto& t : texts) {
    select += ", " + t;
    any += (any.empty() ? "" : " OR ") + ("TRIM(" + t + ") <> ''");
  }
  select += " FROM \"" + table + "\" WHERE user_id IS NOT NULL AND (" + any + ")";

  struct Kept {
    std::string record_id, user_id, title, body;
    std::optional<std::string> deleted_at;
  };
  std::vector<Kept> kept;
  {
    LUMARET_ASSIGN(auto st, conn.prepare(select));
    while (true) {
      LUMARET_ASSIGN(bool row, st.step());
      if (!row) break;
      Kept k{st.text(0), st.text(1), st.is_null(2) ? kind->label : st.text(2), {}, st.opt_text(3)};
      for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        if (st.is_null(4 + i)) continue;
        std::string text = st.text(4 + i);
        if (utf8::trim(text).empty()) continue;
        k.body += (k.body.empty() ? "" : "\n\n") + text;
      }
      kept.push_back(std::move(k));
    }
  }
  if (kept.empty()) return {};
  LUMARET_ASSIGN(bool note_deletions, has_column(conn, "Note", "deleted_at"));
  const std::string now = clock::now_text();
  for (const auto& k : kept) {
    const std::string note_id = new_uuid();
    if (note_deletions) {
      LUMARET_TRY(conn.execute(
          "INSERT INTO Note (id, user_id, title, body, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, "
          "?5, ?6)",
          note_id, k.user_id, k.title, k.body, now, k.deleted_at));
    } else {
      LUMARET_TRY(conn.execute(
          "INSERT INTO Note (id, user_id, title, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
          note_id, k.user_id, k.title, k.body, now));
    }
    LUMARET_TRY(conn.execute(
        "INSERT INTO NoteEntity (id, note_id, user_id, entity_type, entity_id, created_at) VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6)",
        new_uuid(), note_id, k.user_id, std::string(kind->entity), k.record_id, now));
  }
  return {};
}

// Contact, Event, Project and Action of older releases kept a notes or description column: each such
// table is rebuilt in the layout the later steps build on, without it, its text kept as notes, in
// one transaction with foreign keys off (so the notes are written once, with the rebuild).
Status rebuild_notes_tables(sql::Connection& conn) {
  for (const auto& spec : notes_rebuild_specs()) {
    auto n = conn.query_int("SELECT COUNT(*) FROM pragma_table_info('" + spec.table +
                            "') WHERE name IN ('notes','description')");
    if (!n.ok() || *n == 0) continue;
    LUMARET_TRY(rebuild::atomically_without_foreign_keys(conn, [&]() -> Status {
      LUMARET_TRY(keep_dropped_text(conn, spec.table));
      return rebuild::rebuild_table(conn, spec);
    }));
  }
  return {};
}

// NoteEntity of older releases checks entity_type against a list without 'interaction', so a note
// could not link an interaction. A CHECK cannot be altered in SQLite: the table is made again with
// the current list and its rows copied.
Status rebuild_note_entity(sql::Connection& conn) {
  auto def = table_sql(conn, "NoteEntity");
  std::string text = def.ok() ? *def : std::string();
  if (text.find("'interaction'") != std::string::npos) return {};
  return rebuild::atomically_without_foreign_keys(conn, [&] {
    return conn.exec(
        "ALTER TABLE \"NoteEntity\" RENAME TO \"NoteEntity__mig\";"
        "CREATE TABLE \"NoteEntity\" ("
        "\"id\" TEXT NOT NULL PRIMARY KEY, "
        "\"note_id\" TEXT NOT NULL REFERENCES \"Note\"(\"id\") ON DELETE CASCADE, "
        "\"user_id\" TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE, "
        "\"entity_type\" TEXT NOT NULL CHECK(\"entity_type\" IN ('contact','project','action','event','interaction')), "
        "\"entity_id\" TEXT NOT NULL, "
        "\"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
        "UNIQUE(\"note_id\", \"entity_type\", \"entity_id\"));"
        "INSERT INTO \"NoteEntity\" (\"id\",\"note_id\",\"user_id\",\"entity_type\",\"entity_id\",\"created_at\") "
        "SELECT \"id\",\"note_id\",\"user_id\",\"entity_type\",\"entity_id\",\"created_at\" FROM \"NoteEntity__mig\";"
        "DROP TABLE \"NoteEntity__mig\";"
        "CREATE INDEX IF NOT EXISTS \"ix_NoteEntity_note\" ON \"NoteEntity\"(\"note_id\");"
        "CREATE INDEX IF NOT EXISTS \"ix_NoteEntity_target\" ON \"NoteEntity\"(\"entity_type\", \"entity_id\");");
  });
}

// EventParticipant holds an event's attendees. Made once, with every event's contact as its first
// participant, so events written before the table keep the person they were with; the table and
// this one-time fill land together or not at all.
Status create_event_participants(sql::Connection& conn) {
  LUMARET_ASSIGN(bool exists,
                 present(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='EventParticipant'"));
  if (exists) return {};
  LUMARET_ASSIGN(auto tx, sql::Transaction::begin(conn, "BEGIN TRANSACTION"));
  LUMARET_TRY(conn.exec(
      "CREATE TABLE \"EventParticipant\" ("
      "\"id\" TEXT NOT NULL PRIMARY KEY, "
      "\"user_id\" TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE, "
      "\"event_id\" TEXT NOT NULL REFERENCES \"Event\"(\"id\") ON DELETE CASCADE, "
      "\"contact_id\" TEXT NOT NULL REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE, "
      "\"role\" TEXT, "
      "\"created_at\" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, "
      "UNIQUE (\"event_id\", \"contact_id\"));"
      "CREATE INDEX IF NOT EXISTS \"EventParticipant_event_id_idx\" ON \"EventParticipant\"(\"event_id\");"
      "CREATE INDEX IF NOT EXISTS \"EventParticipant_contact_id_idx\" ON \"EventParticipant\"(\"contact_id\");"
      "CREATE INDEX IF NOT EXISTS \"EventParticipant_user_id_idx\" ON \"EventParticipant\"(\"user_id\");"));
  LUMARET_ASSIGN(bool has_contact,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Event') WHERE name='contact_id'"));
  if (has_contact) {
    struct Row {
      std::string user_id, event_id, contact_id;
    };
    std::vector<Row> rows;
    {
      LUMARET_ASSIGN(auto q,
                     conn.prepare("SELECT user_id, id, contact_id FROM \"Event\" WHERE contact_id IS NOT NULL"));
      while (true) {
        LUMARET_ASSIGN(bool more, q.step());
        if (!more) break;
        rows.push_back({q.text(0), q.text(1), q.text(2)});
      }
    }
    for (const auto& r : rows) {
      // An event whose user or contact no longer exists has no participant to record: skip it.
      (void)conn.execute(
          "INSERT OR IGNORE INTO \"EventParticipant\" (id, user_id, event_id, contact_id) VALUES (?1, ?2, ?3, ?4)",
          new_uuid(), r.user_id, r.event_id, r.contact_id);
    }
  }
  return tx.commit();
}

// An interaction logged from a record (an event, an action, the archive) is logged once per
// contact. Files written before the unique index existed, or while a rebuild had dropped it, may
// hold the same record and contact twice: every such row and its text stay, and all but one (a live
// one first, then the oldest) give up their source reference, which only this index and the
// archive's "logged already" test read. The sync never carries it, so peers see no change.
Status ensure_interaction_source_index(sql::Connection& conn) {
  LUMARET_ASSIGN(bool have, present(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND "
                                          "name='idx_interaction_source_ref_contact'"));
  if (have) return {};
  const std::string keyed = "source IS NOT NULL AND source_ref IS NOT NULL AND contact_id IS NOT NULL";
  LUMARET_ASSIGN(bool twice, present(conn, "SELECT EXISTS (SELECT 1 FROM Interaction WHERE " + keyed +
                                               " GROUP BY source, source_ref, contact_id HAVING COUNT(*) > 1)"));
  if (twice) {
    LUMARET_TRY(single(conn,
                       "UPDATE Interaction SET source_ref = NULL WHERE rowid IN (SELECT rid FROM (SELECT rowid AS "
                       "rid, ROW_NUMBER() OVER (PARTITION BY source, source_ref, contact_id ORDER BY deleted_at IS "
                       "NOT NULL, created_at, rowid) AS n FROM Interaction WHERE " +
                           keyed + ") WHERE n > 1)"));
  }
  return conn.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_interaction_source_ref_contact ON Interaction (source, source_ref, "
      "contact_id) WHERE " +
      keyed);
}

// Older releases called the contact's last interaction time last_contacted_at.
Status rename_last_contacted(sql::Connection& conn) {
  LUMARET_ASSIGN(bool last_contacted,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name='last_contacted_at'"));
  if (!last_contacted) return {};
  return single(conn, "ALTER TABLE \"Contact\" RENAME COLUMN \"last_contacted_at\" TO \"last_interaction_at\"");
}

Status create_contact_order_indexes(sql::Connection& conn) {
  struct OrderIndex {
    const char* sql;
    std::vector<std::string> columns;
  };
  // After the key come the columns the list filters on: SQLite tests them on the index entry and
  // reads the table row only for a match, so a search that matches few contacts does not fetch
  // every row in index order.
  static const OrderIndex kIndexes[] = {
      {"CREATE INDEX IF NOT EXISTS \"Contact_user_id_nickname_nocase_idx\" ON \"Contact\"(\"user_id\", \"nickname\" "
       "COLLATE NOCASE, \"id\", \"deleted_at\", \"importance\", \"name\", \"company\")",
       {"user_id", "nickname", "id", "deleted_at", "importance", "name", "company"}},
      {"CREATE INDEX IF NOT EXISTS \"Contact_user_id_updated_at_idx\" ON \"Contact\"(\"user_id\", \"updated_at\" DESC, "
       "\"id\", \"deleted_at\", \"importance\", \"nickname\", \"name\", \"company\")",
       {"user_id", "updated_at", "id", "deleted_at", "importance", "nickname", "name", "company"}},
  };
  LUMARET_ASSIGN(auto cols, rebuild::table_columns(conn, "Contact"));
  std::set<std::string> names;
  for (const auto& c : cols) names.insert(lower(c));
  for (const auto& ix : kIndexes) {
    bool complete = true;
    for (const auto& c : ix.columns) complete = complete && names.count(c) > 0;
    if (complete) LUMARET_TRY(single(conn, ix.sql));
  }
  return {};
}

// The orders of the planning lists and of the reminder timers: the action list reads its first
// page in index order instead of sorting every action, and a timer's claim and the start-up
// catch-up read only the reminders still waiting, in trigger order.
Status create_planning_indexes(sql::Connection& conn) {
  LUMARET_TRY(single(conn,
                     "CREATE INDEX IF NOT EXISTS \"Action_user_id_due_at_priority_idx\" ON \"Action\"(\"user_id\", "
                     "\"due_at\", \"priority\" DESC)"));
  LUMARET_TRY(single(conn,
                     "CREATE INDEX IF NOT EXISTS \"Reminder_waiting_trigger_at_idx\" ON \"Reminder\"(\"trigger_at\") "
                     "WHERE \"dismissed\" = 0 AND \"dispatched\" = 0 AND \"deleted_at\" IS NULL"));
  // The default event list (the user's live, unarchived events by start) without walking archived ones.
  LUMARET_TRY(single(conn,
                     "CREATE INDEX IF NOT EXISTS \"Event_user_id_start_at_live_idx\" ON \"Event\"(\"user_id\", "
                     "\"start_at\") WHERE \"archived_at\" IS NULL AND \"deleted_at\" IS NULL"));
  // The archive sweep reads only the rows it may archive, in time order, instead of every row.
  LUMARET_TRY(single(conn,
                     "CREATE INDEX IF NOT EXISTS \"Event_unarchived_ends_idx\" ON \"Event\"(COALESCE(\"end_at\", "
                     "\"start_at\")) WHERE \"archived_at\" IS NULL"));
  return single(conn,
                "CREATE INDEX IF NOT EXISTS \"Action_unarchived_done_idx\" ON \"Action\"(\"completed_at\") WHERE "
                "\"archived_at\" IS NULL AND \"status\" = 'done'");
}

// The tables of the cloud link's exchanges: changes the pull must try again, avatars waiting for
// their upload, the stamps and versions of rows last exchanged, the server's conflicts and the
// removals waiting to be pushed. Only the sync reads and writes them, but they are part of the
// file's layout as every other table is: a file is whole after its first opening whether or not it
// was ever linked. Their texts are those the sync used to run on first use, so a file linked by an
// older build and a new one hold the same layout.
const char* const kSyncTables =
    "CREATE TABLE IF NOT EXISTS \"SyncPullRetry\" (\n"
    "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"op\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL,\n"
    "  \"data\" TEXT,\n"
    "  \"attempts\" INTEGER NOT NULL DEFAULT 0,\n"
    "  \"guard\" TEXT,\n"
    "  \"revision\" INTEGER\n"
    ");"
    "CREATE TABLE IF NOT EXISTS \"SyncAvatarUpload\" (\n"
    "  \"media_id\" TEXT NOT NULL PRIMARY KEY,\n"
    "  \"storage_key\" TEXT NOT NULL,\n"
    "  \"sent\" INTEGER NOT NULL DEFAULT 0\n"
    ");"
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

struct LinkTrigger {
  std::string name, table, sql;
};

Result<std::vector<LinkTrigger>> link_triggers(sql::Connection& conn) {
  LUMARET_ASSIGN(auto st,
                 conn.prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' AND name GLOB ?1"));
  st.bind(1, std::string(kLinkTriggerPrefix) + "*");
  std::vector<LinkTrigger> out;
  while (true) {
    LUMARET_ASSIGN(bool row, st.step());
    if (!row) break;
    out.push_back({st.text(0), st.text(1), st.text(2)});
  }
  return out;
}

// A trigger dies with its table, and the rebuilds drop tables: without this, a linked file would
// stop recording removals after an upgrade until the next sync pass made the triggers again.
// They come back after the last step, once every column they name exists: a trigger naming a
// column its table lacks makes every later ALTER TABLE ... RENAME in the file fail. One whose table
// a step took away for good stays away (the sync makes what it needs at its next pass).
Status restore_link_triggers(sql::Connection& conn, const std::vector<LinkTrigger>& kept) {
  std::vector<const LinkTrigger*> lost;
  for (const auto& t : kept) {
    LUMARET_ASSIGN(int64_t there,
                   conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1", t.name));
    if (there > 0) continue;
    LUMARET_ASSIGN(bool table, rebuild::table_exists(conn, t.table));
    if (table) lost.push_back(&t);
  }
  if (lost.empty()) return {};
  LUMARET_ASSIGN(auto tx, sql::Transaction::begin(conn, "BEGIN TRANSACTION"));
  for (const LinkTrigger* t : lost) LUMARET_TRY(conn.exec(t->sql));
  return tx.commit();
}

Status create_sync_tables(sql::Connection& conn) {
  LUMARET_TRY(conn.exec(kSyncTables));
  // Tables an older build made before the pull kept a waiting change's server revision, or before
  // a sent picture was remembered, gain the column here.
  LUMARET_TRY(add_missing_column(conn, "SyncPullRetry", "revision", "INTEGER"));
  return add_missing_column(conn, "SyncAvatarUpload", "sent", "INTEGER NOT NULL DEFAULT 0");
}

}  // namespace

Result<bool> has_column(sql::Connection& conn, const std::string& table, const std::string& column) {
  auto n = conn.query_int(kColumnProbe, table, column);
  if (!n.ok()) return n.error();
  return *n > 0;
}

Status add_missing_column(sql::Connection& conn, const std::string& table, const std::string& column,
                          const std::string& type) {
  LUMARET_ASSIGN(bool have, has_column(conn, table, column));
  if (have) return {};
  return add_column(conn, table, column, type);
}

bool is_sync_exchange_table(const std::string& table) {
  static const std::set<std::string> kNames = {"syncpullretry",   "syncavatarupload", "syncpulledstamp", "syncrowversion",
                                               "syncconflicts",   "syncremoval",      "sqlite_sequence"};
  return kNames.count(lower(table)) > 0;
}

Status run_migrations(sql::Connection& conn) {
  // The cloud link's triggers, read before any step can drop their table (see step 35).
  LUMARET_ASSIGN(auto kept_triggers, link_triggers(conn));
  // A table rebuild that an earlier release left half done is put right before anything reads it.
  LUMARET_TRY(recover_leftover_tables(conn));

  // The steps run in this order on every opening; each asks the file first whether its work is still
  // to do, so a current file is only read. A new step goes at the end (see "Adding a column" in the
  // README).

  // 1. The tables of the first layout, for a new file; an existing table is left as it is.
  LUMARET_TRY(conn.exec(schema::kTableScript));
  // 2. A file of the oldest layout (camelCase columns, rows tied to their user by ownerId) gets the
  // snake_case names every later step relies on. It runs before any index is made, so the indexes
  // find their columns.
  LUMARET_TRY(migrate_legacy_schema(conn));
  // 3. The indexes of the first layout, and the two account tables. An index whose column its table
  // lacks yet waits for step 31.
  LUMARET_TRY(run_index_script(conn));

  // 4. Tables of older releases with a notes or description column take the later layout.
  LUMARET_TRY(rebuild_notes_tables(conn));

  // 5. The local user, which owns all local data (most tables reference it), and four default tags
  // for a user who has none.
  LUMARET_TRY(ensure_local_user(conn));
  LUMARET_TRY(seed_default_tags(conn));

  // 6. Actions no longer point at an event: Action.event_id goes, its index first (SQLite refuses to
  // drop an indexed column).
  LUMARET_ASSIGN(bool action_event,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Action') WHERE name='event_id'"));
  if (action_event) {
    LUMARET_TRY(single(conn, "DROP INDEX IF EXISTS \"Action_user_id_event_id_idx\""));
    LUMARET_TRY(single(conn, "ALTER TABLE \"Action\" DROP COLUMN \"event_id\""));
  }

  // 7. Event.reminder_lead_minutes: how long before its start an event's time reminder fires.
  LUMARET_ASSIGN(bool lead,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Event') WHERE name='reminder_lead_minutes'"));
  if (!lead) LUMARET_TRY(single(conn, "ALTER TABLE \"Event\" ADD COLUMN \"reminder_lead_minutes\" INTEGER"));

  // 8. Event.event_type holds the event's type. A table that kept its types in a column `type` hands
  // them on, or every event would read 'event'.
  LUMARET_ASSIGN(bool event_type,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Event') WHERE name='event_type'"));
  if (!event_type) {
    LUMARET_TRY(single(conn, "ALTER TABLE \"Event\" ADD COLUMN \"event_type\" TEXT NOT NULL DEFAULT 'event'"));
    LUMARET_ASSIGN(bool type_col, has_column(conn, "Event", "type"));
    if (type_col)
      LUMARET_TRY(single(conn, "UPDATE \"Event\" SET \"event_type\" = \"type\" WHERE \"type\" IS NOT NULL"));
  }

  // 9. Note.imported_from and imported_at: the Markdown file a note was imported from and when, so a
  // changed file can be imported again into the same note.
  LUMARET_ASSIGN(bool imp_from,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Note') WHERE name='imported_from'"));
  if (!imp_from) LUMARET_TRY(single(conn, "ALTER TABLE \"Note\" ADD COLUMN \"imported_from\" TEXT"));
  LUMARET_ASSIGN(bool imp_at, present(conn, "SELECT COUNT(*) FROM pragma_table_info('Note') WHERE name='imported_at'"));
  if (!imp_at) LUMARET_TRY(single(conn, "ALTER TABLE \"Note\" ADD COLUMN \"imported_at\" TEXT"));

  // 10. Actions and events may belong to a project.
  for (const char* t : {"Action", "Event"})
    LUMARET_TRY(add_missing_column(conn, t, "project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL"));

  // 11. Contacts, actions, events and projects can be archived (archived_at), and lists filter on it.
  for (const char* t : {"Contact", "Action", "Event", "Project"})
    LUMARET_TRY(add_missing_column(conn, t, "archived_at", "TEXT"));
  LUMARET_TRY(
      conn.exec("CREATE INDEX IF NOT EXISTS \"Contact_archived_at_idx\" ON \"Contact\"(\"archived_at\");"
                "CREATE INDEX IF NOT EXISTS \"Action_archived_at_idx\" ON \"Action\"(\"archived_at\");"
                "CREATE INDEX IF NOT EXISTS \"Event_archived_at_idx\" ON \"Event\"(\"archived_at\");"
                "CREATE INDEX IF NOT EXISTS \"Project_archived_at_idx\" ON \"Project\"(\"archived_at\");"));

  // 12. Deletions are soft (deleted_at) so that they can reach other devices, and lists filter on it.
  static const char* const kSoftDelete[] = {"Note",   "Contact",     "Project", "Event",
                                            "Action", "Interaction", "Tag",     "Reminder"};
  std::string soft_indexes;
  for (const char* t : kSoftDelete) {
    LUMARET_TRY(add_missing_column(conn, t, "deleted_at", "TEXT"));
    soft_indexes +=
        std::string("CREATE INDEX IF NOT EXISTS \"") + t + "_deleted_at_idx\" ON \"" + t + "\"(\"deleted_at\");";
  }
  LUMARET_TRY(conn.exec(soft_indexes));
  // Seeded tags the user left alone take the creation time every installation gives them (it
  // needs the deletion mark just added).
  LUMARET_TRY(align_seed_tags(conn));

  // 13. Notes can link interactions.
  LUMARET_TRY(rebuild_note_entity(conn));

  // 14. A contact's avatar and keep-in-touch cadence, and where a medium's bytes are stored.
  static const char* const kLater[][3] = {
      {"Contact", "avatar_storage_key", "TEXT"},
      {"Contact", "avatar_mime", "TEXT"},
      {"Contact", "avatar_width", "INTEGER"},
      {"Contact", "avatar_height", "INTEGER"},
      {"Contact", "avatar_alt_text", "TEXT"},
      {"Media", "storage_key", "TEXT NOT NULL DEFAULT ''"},
      {"Media", "width", "INTEGER"},
      {"Media", "height", "INTEGER"},
      {"Media", "alt_text", "TEXT"},
      {"Contact", "keep_in_touch_cadence_days", "INTEGER"},
  };
  for (const auto& e : kLater) LUMARET_TRY(add_missing_column(conn, e[0], e[1], e[2]));

  // 15. Every contact has a last interaction time (the list sorts on it); a missing one is its
  // creation time. The UPDATE names last_interaction_at, which a file still calling it
  // last_contacted_at lacks: the rename of step 24 comes first there, or the set-up would fail here
  // at every opening.
  LUMARET_TRY(rename_last_contacted(conn));
  // Every write below is asked for first: an UPDATE that matches nothing still needs write access,
  // and a current file must open on a full disk or a read-only folder.
  LUMARET_ASSIGN(bool unmet, present(conn, "SELECT EXISTS (SELECT 1 FROM Contact WHERE last_interaction_at IS NULL)"));
  if (unmet)
    LUMARET_TRY(single(
        conn,
        "UPDATE Contact SET last_interaction_at = COALESCE(created_at, CURRENT_TIMESTAMP) WHERE last_interaction_at IS NULL"));

  // 16. The project indexes of actions and events, which older releases made with another definition.
  for (const auto& [index, table] : {std::pair<const char*, const char*>{"Action_user_id_project_id_idx", "Action"},
                                     {"Event_user_id_project_id_idx", "Event"}}) {
    auto n = conn.query_int(kIndexProbe, index);
    if (!n.ok()) return n.error();
    if (*n == 0) continue;
    // Made again only when an older release left it with another definition.
    LUMARET_ASSIGN(bool current,
                   present(conn, std::string("SELECT COALESCE((SELECT group_concat(name, ',') FROM (SELECT name FROM "
                                             "pragma_index_info('") +
                                     index +
                                     "') ORDER BY seqno)) = "
                                     "'user_id,project_id' AND (SELECT \"unique\" = 0 AND partial = 0 "
                                     "FROM pragma_index_list('" +
                                     table + "') WHERE name = '" + index + "'), 0)"));
    if (!current) {
      LUMARET_TRY(single(conn, std::string("DROP INDEX \"") + index + "\""));
      LUMARET_TRY(single(conn, std::string("CREATE INDEX IF NOT EXISTS \"") + index + "\" ON \"" + table +
                                   "\"(\"user_id\", \"project_id\")"));
    }
  }

  // 17. The event_prep template is retired: its projects move to the general template at the stage
  // that means the same; a project in any other stage keeps its template.
  LUMARET_ASSIGN(bool prep, present(conn, "SELECT COUNT(*) FROM \"Project\" WHERE template = 'event_prep'"));
  if (prep) {
    LUMARET_TRY(conn.exec(
        "UPDATE \"Project\" SET template = 'general', stage = '待启动', updated_at = CURRENT_TIMESTAMP WHERE template = 'event_prep' AND stage = '筹备中';"
        "UPDATE \"Project\" SET template = 'general', stage = '进行中', updated_at = CURRENT_TIMESTAMP WHERE template = 'event_prep' AND stage = '进行中';"
        "UPDATE \"Project\" SET template = 'general', stage = '已完成', updated_at = CURRENT_TIMESTAMP WHERE template = 'event_prep' AND stage = '已收尾';"));
  }

  // 18. The general template's stage 计划 is now called 待启动.
  LUMARET_ASSIGN(bool plan,
                 present(conn, "SELECT COUNT(*) FROM \"Project\" WHERE template = 'general' AND stage = '计划'"));
  if (plan)
    LUMARET_TRY(single(
        conn,
        "UPDATE \"Project\" SET stage = '待启动', updated_at = CURRENT_TIMESTAMP WHERE template = 'general' AND stage = '计划'"));

  // 19. SyncState: the cloud link's keys and values (server, tokens, cursors).
  LUMARET_TRY(conn.exec(
      "CREATE TABLE IF NOT EXISTS \"SyncState\" (\"key\" TEXT NOT NULL PRIMARY KEY, \"value\" TEXT NOT NULL);"));

  // 20. Events have participants of their own.
  LUMARET_TRY(create_event_participants(conn));

  // 21. A link between records carries a label. A failing probe counts as absent.
  auto label = conn.query_int("SELECT COUNT(*) FROM pragma_table_info('EntityLink') WHERE name='label'");
  if (!label.ok() || *label == 0) LUMARET_TRY(single(conn, "ALTER TABLE \"EntityLink\" ADD COLUMN \"label\" TEXT"));

  // 22. Contacts no longer carry reminder settings of their own (the keep-in-touch cadence replaced
  // them): their index goes, then their columns.
  LUMARET_ASSIGN(
      bool old_index,
      present(
          conn,
          "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='Contact_user_id_reminder_enabled_last_contacted_at_idx'"));
  if (old_index) LUMARET_TRY(single(conn, "DROP INDEX \"Contact_user_id_reminder_enabled_last_contacted_at_idx\""));
  for (const char* c : {"reminder_enabled", "reminder_interval_days"}) {
    LUMARET_ASSIGN(bool have, has_column(conn, "Contact", c));
    if (have) LUMARET_TRY(single(conn, std::string("ALTER TABLE \"Contact\" DROP COLUMN \"") + c + "\""));
  }

  // 23. The importance 'normal' is now 'medium'.
  LUMARET_ASSIGN(bool normal,
                 present(conn, "SELECT EXISTS (SELECT 1 FROM \"Contact\" WHERE \"importance\" = 'normal')"));
  if (normal)
    LUMARET_TRY(single(conn, "UPDATE \"Contact\" SET \"importance\" = 'medium' WHERE \"importance\" = 'normal'"));

  // 24. last_contacted_at is now last_interaction_at (already done before step 15 when it was
  // needed).
  LUMARET_TRY(rename_last_contacted(conn));

  // 25. Reminder.invitation_token, which the reminder commands store and the sync carries. The
  // statements name the table in lower case; SQLite matches table names without regard to case.
  LUMARET_ASSIGN(bool token,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('reminder') WHERE name='invitation_token'"));
  if (!token) LUMARET_TRY(single(conn, "ALTER TABLE \"reminder\" ADD COLUMN \"invitation_token\" TEXT"));

  // 26. A contact's city became its address.
  LUMARET_ASSIGN(bool city, present(conn, "SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name='city'"));
  if (city) LUMARET_TRY(single(conn, "ALTER TABLE \"Contact\" RENAME COLUMN \"city\" TO \"address\""));

  // 27. Interaction.source and source_ref: whether an interaction was written by hand or logged from
  // an event, an action or the archive, and from which record.
  LUMARET_ASSIGN(bool source,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Interaction') WHERE name='source'"));
  if (!source)
    LUMARET_TRY(single(conn, "ALTER TABLE \"Interaction\" ADD COLUMN \"source\" TEXT NOT NULL DEFAULT 'manual'"));
  LUMARET_ASSIGN(bool source_ref,
                 present(conn, "SELECT COUNT(*) FROM pragma_table_info('Interaction') WHERE name='source_ref'"));
  if (!source_ref) LUMARET_TRY(single(conn, "ALTER TABLE \"Interaction\" ADD COLUMN \"source_ref\" TEXT"));

  // 28. An interaction logged from a record is logged once per contact; rows that repeat one are
  // made to fit first.
  LUMARET_TRY(ensure_interaction_source_index(conn));

  // 29. The archive logs interactions too: an Interaction table whose source CHECK lacks 'archive' is
  // made again (a CHECK cannot be altered). Its indexes go with the old table and come back at once:
  // the unique one here, the others with step 31. A failing probe skips the step.
  auto interaction = table_sql(conn, "Interaction");
  if (interaction.ok() && interaction->find("'archive'") == std::string::npos) {
    LUMARET_TRY(rebuild::atomically_without_foreign_keys(
        conn, [&] { return rebuild::rebuild_table(conn, interaction_rebuild_spec()); }));
    LUMARET_TRY(ensure_interaction_source_index(conn));
    LUMARET_TRY(single(conn, "CREATE INDEX IF NOT EXISTS \"Interaction_deleted_at_idx\" ON \"Interaction\"(\"deleted_at\")"));
  }

  // 30. Interactions and reminders carry the time of their last change, and media a deletion mark,
  // for the sync. After step 29, whose copy carries only the columns it lists.
  LUMARET_TRY(add_missing_column(conn, "Interaction", "updated_at", "TEXT"));
  LUMARET_TRY(add_missing_column(conn, "Reminder", "updated_at", "TEXT"));
  LUMARET_TRY(add_missing_column(conn, "Media", "deleted_at", "TEXT"));

  // 31. The indexes that had to wait for their columns, or that went with a rebuilt table, are made
  // now rather than at the next opening: a file is whole after its first opening.
  LUMARET_TRY(run_index_script(conn));

  // 32. The contact list's orders by nickname (case-blind) and by last change, so a page reads only
  // its own rows instead of sorting every contact. A layout still short of one of the columns gets
  // them at a later opening, as with the index script.
  LUMARET_TRY(create_contact_order_indexes(conn));
  // 33. The orders of the planning lists and of the reminder timers.
  LUMARET_TRY(create_planning_indexes(conn));

  // 34. The tables the cloud link keeps its exchanges in.
  LUMARET_TRY(create_sync_tables(conn));

  // 35. The cloud link's triggers that a rebuild above dropped come back, after every step.
  return restore_link_triggers(conn, kept_triggers);
}

}  // namespace lumaret
