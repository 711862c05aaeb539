/*
 * Keeps the base schema as two SQL texts and takes the second apart into single statements with
 * their index, table and column names. index_statements() starts this on its first call:
 * split_index_script() cuts kIndexScript at the line-ending semicolons and reads the names through
 * quoted_after(), where each find hands its end position to the next search. kTableScript has to
 * run first, since the indexes on its tables cannot be created without them. The splitter
 * understands only the style the script is written in, so the layout of that text is as binding as
 * its SQL.
 */
#include "store/schema.h"

#include <string_view>

namespace lumaret::schema {

// A table that exists is skipped by name alone, so an edited column or CHECK list reaches new
// files only. Action refers to Project before Project is created; SQLite allows it, since it looks
// up the parent only when rows change. With foreign keys switched on, deleting a Contact removes
// its ContactTag, Reminder and ProjectContact rows, while Action and Interaction rows stay with a
// NULL contact_id. The type and id pairs in EntityLink, Media and NoteEntity have no such key, so
// nothing follows a deletion there. An updated_at without a default must come with each insert.
const char* const kTableScript = R"SQL(CREATE TABLE IF NOT EXISTS "User" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "name" TEXT,
  "email" TEXT,
  "email_verified" DATETIME,
  "image" TEXT,
  "wechat_union_id" TEXT,
  "openid_web" TEXT,
  "openid_mini" TEXT,
  "password_hash" TEXT,
  "is_local" INTEGER NOT NULL DEFAULT 0,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "Account" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "type" TEXT NOT NULL,
  "provider" TEXT NOT NULL,
  "provider_account_id" TEXT NOT NULL,
  "refresh_token" TEXT,
  "access_token" TEXT,
  "expires_at" INTEGER,
  "token_type" TEXT,
  "scope" TEXT,
  "id_token" TEXT,
  "session_state" TEXT
);
CREATE TABLE IF NOT EXISTS "Session" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "session_token" TEXT NOT NULL,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "expires" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "VerificationToken" (
  "identifier" TEXT NOT NULL,
  "token" TEXT NOT NULL,
  "expires" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "Contact" (
  "id" TEXT PRIMARY KEY,
  "user_id" TEXT NOT NULL,
  "nickname" TEXT,
  "name" TEXT,
  "company" TEXT,
  "title" TEXT,
  "address" TEXT,
  "email" TEXT,
  "phone" TEXT,
  "wechat" TEXT,
  "importance" INTEGER NOT NULL DEFAULT 1,
  "last_interaction_at" TEXT,
  "keep_in_touch_cadence_days" INTEGER,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "archived_at" TEXT,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Tag" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "name" TEXT NOT NULL,
  "color" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "ContactTag" (
  "user_id" TEXT NOT NULL,
  "contact_id" TEXT NOT NULL REFERENCES "Contact"("id") ON DELETE CASCADE,
  "tag_id" TEXT NOT NULL REFERENCES "Tag"("id") ON DELETE CASCADE,
  PRIMARY KEY ("contact_id", "tag_id")
);
CREATE TABLE IF NOT EXISTS "Event" (
  "id" TEXT PRIMARY KEY,
  "user_id" TEXT NOT NULL,
  "title" TEXT NOT NULL,
  "event_type" TEXT NOT NULL,
  "start_at" TEXT,
  "end_at" TEXT,
  "location" TEXT,
  "reminder_enabled" INTEGER NOT NULL DEFAULT 1,
  "reminder_at" TEXT,
  "reminder_lead_minutes" INTEGER,
  "contact_id" TEXT,
  "project_id" TEXT,
  "archived_at" TEXT,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Action" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "title" TEXT NOT NULL,
  "status" TEXT NOT NULL DEFAULT 'inbox',
  "priority" INTEGER NOT NULL DEFAULT 0,
  "category" TEXT,
  "due_at" DATETIME,
  "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL,
  "completed_at" DATETIME,
  "project_id" TEXT REFERENCES "Project"("id") ON DELETE SET NULL,
  "archived_at" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Interaction" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE SET NULL,
  "action_id" TEXT REFERENCES "Action"("id") ON DELETE SET NULL,
  "event_id" TEXT REFERENCES "Event"("id") ON DELETE SET NULL,
  "occurred_at" DATETIME NOT NULL,
  "channel" TEXT,
  "summary" TEXT NOT NULL,
  "source" TEXT NOT NULL DEFAULT 'manual' CHECK("source" IN ('manual','event','action')),
  "source_ref" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Reminder" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "contact_id" TEXT REFERENCES "Contact"("id") ON DELETE CASCADE,
  "event_id" TEXT REFERENCES "Event"("id") ON DELETE CASCADE,
  "trigger_at" DATETIME NOT NULL,
  "kind" TEXT NOT NULL DEFAULT 'time' CHECK("kind" IN ('time', 'cadence', 'keep_in_touch')),
  "dispatched" INTEGER NOT NULL DEFAULT 0,
  "dismissed" INTEGER NOT NULL DEFAULT 0,
  "invitation_token" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "Setting" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "key" TEXT NOT NULL,
  "value" TEXT NOT NULL,
  "updated_at" DATETIME NOT NULL
);
CREATE TABLE IF NOT EXISTS "PushSubscription" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "endpoint" TEXT NOT NULL,
  "p256dh" TEXT NOT NULL,
  "auth" TEXT NOT NULL,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS "Project" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "title" TEXT NOT NULL,
  "template" TEXT NOT NULL,
  "stage" TEXT NOT NULL,
  "start_at" DATETIME,
  "due_at" DATETIME,
  "completed_at" DATETIME,
  "archived_at" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "ProjectContact" (
  "user_id" TEXT NOT NULL,
  "project_id" TEXT NOT NULL REFERENCES "Project"("id") ON DELETE CASCADE,
  "contact_id" TEXT NOT NULL REFERENCES "Contact"("id") ON DELETE CASCADE,
  "role" TEXT,
  "added_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY ("project_id", "contact_id")
);
CREATE TABLE IF NOT EXISTS "EntityLink" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "from_type" TEXT NOT NULL,
  "from_id" TEXT NOT NULL,
  "to_type" TEXT NOT NULL,
  "to_id" TEXT NOT NULL,
  "relation_type" TEXT NOT NULL,
  "role" TEXT NOT NULL DEFAULT 'participant',
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE ("user_id", "from_type", "from_id", "to_type", "to_id", "relation_type")
);
CREATE TABLE IF NOT EXISTS "Media" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "kind" TEXT NOT NULL,
  "owner_type" TEXT NOT NULL,
  "owner_id" TEXT NOT NULL,
  "mime" TEXT NOT NULL,
  "size_bytes" INTEGER NOT NULL DEFAULT 0,
  "sha256" TEXT,
  "filename" TEXT,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS "Note" (
  "id" TEXT PRIMARY KEY,
  "user_id" TEXT NOT NULL,
  "title" TEXT NOT NULL,
  "body" TEXT NOT NULL DEFAULT '',
  "archived_at" TEXT,
  "created_at" TEXT NOT NULL,
  "updated_at" TEXT NOT NULL,
  "imported_from" TEXT,
  "imported_at" TEXT,
  "deleted_at" TEXT
);
CREATE TABLE IF NOT EXISTS "NoteEntity" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "note_id" TEXT NOT NULL REFERENCES "Note"("id") ON DELETE CASCADE,
  "user_id" TEXT NOT NULL REFERENCES "User"("id") ON DELETE CASCADE,
  "entity_type" TEXT NOT NULL CHECK("entity_type" IN ('contact','project','action','event','interaction')),
  "entity_id" TEXT NOT NULL,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  UNIQUE("note_id", "entity_type", "entity_id")
);
)SQL";

// Format rules for the splitter below: every statement ends with a semicolon and a line break,
// INDEX is in capitals, and names stand in double quotes. IF NOT EXISTS looks at the name only, so
// a changed column list under an old name has no effect on a file that has the index. A unique
// index fails to build over duplicate rows, but NULLs count as distinct: one user may have many
// contacts without an email, yet not two with the same one. Tag names stay taken by soft-deleted
// rows, as deleted_at is not in the key. UserAccount and RefreshToken must precede their own
// indexes.
const char* const kIndexScript = R"SQL(CREATE UNIQUE INDEX IF NOT EXISTS "User_email_key" ON "User"("email");
CREATE UNIQUE INDEX IF NOT EXISTS "User_wechat_union_id_key" ON "User"("wechat_union_id");
CREATE UNIQUE INDEX IF NOT EXISTS "User_openid_web_key" ON "User"("openid_web");
CREATE UNIQUE INDEX IF NOT EXISTS "User_openid_mini_key" ON "User"("openid_mini");
CREATE INDEX IF NOT EXISTS "User_wechat_union_id_idx" ON "User"("wechat_union_id");
CREATE INDEX IF NOT EXISTS "Account_user_id_idx" ON "Account"("user_id");
CREATE UNIQUE INDEX IF NOT EXISTS "Account_provider_provider_account_id_key" ON "Account"("provider", "provider_account_id");
CREATE UNIQUE INDEX IF NOT EXISTS "Session_session_token_key" ON "Session"("session_token");
CREATE INDEX IF NOT EXISTS "Session_user_id_idx" ON "Session"("user_id");
CREATE UNIQUE INDEX IF NOT EXISTS "VerificationToken_token_key" ON "VerificationToken"("token");
CREATE UNIQUE INDEX IF NOT EXISTS "VerificationToken_identifier_token_key" ON "VerificationToken"("identifier", "token");
CREATE INDEX IF NOT EXISTS "Contact_user_id_nickname_idx" ON "Contact"("user_id", "nickname");
CREATE INDEX IF NOT EXISTS "Contact_user_id_name_idx" ON "Contact"("user_id", "name");
CREATE INDEX IF NOT EXISTS "Contact_user_id_company_idx" ON "Contact"("user_id", "company");
CREATE INDEX IF NOT EXISTS "Contact_user_id_address_idx" ON "Contact"("user_id", "address");
CREATE INDEX IF NOT EXISTS "Contact_user_id_importance_idx" ON "Contact"("user_id", "importance");
CREATE INDEX IF NOT EXISTS "Contact_user_id_last_interaction_at_updated_at_idx" ON "Contact"("user_id", "last_interaction_at", "updated_at");
CREATE UNIQUE INDEX IF NOT EXISTS "Contact_user_id_email_key" ON "Contact"("user_id", "email");
CREATE UNIQUE INDEX IF NOT EXISTS "Tag_user_id_name_key" ON "Tag"("user_id", "name");
CREATE INDEX IF NOT EXISTS "ContactTag_user_id_idx" ON "ContactTag"("user_id");
CREATE INDEX IF NOT EXISTS "ContactTag_tag_id_idx" ON "ContactTag"("tag_id");
CREATE INDEX IF NOT EXISTS "Event_user_id_start_at_idx" ON "Event"("user_id", "start_at");
CREATE INDEX IF NOT EXISTS "Event_user_id_contact_id_idx" ON "Event"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Interaction_user_id_contact_id_occurred_at_idx" ON "Interaction"("user_id", "contact_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Interaction_user_id_occurred_at_idx" ON "Interaction"("user_id", "occurred_at");
CREATE INDEX IF NOT EXISTS "Action_user_id_status_due_at_idx" ON "Action"("user_id", "status", "due_at");
CREATE INDEX IF NOT EXISTS "Action_user_id_contact_id_idx" ON "Action"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_trigger_at_dispatched_dismissed_idx" ON "Reminder"("user_id", "trigger_at", "dispatched", "dismissed");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_contact_id_idx" ON "Reminder"("user_id", "contact_id");
CREATE INDEX IF NOT EXISTS "Reminder_user_id_contact_id_kind_trigger_at_idx" ON "Reminder"("user_id", "contact_id", "kind", "trigger_at");
CREATE UNIQUE INDEX IF NOT EXISTS "Setting_user_id_key_key" ON "Setting"("user_id", "key");
CREATE UNIQUE INDEX IF NOT EXISTS "PushSubscription_endpoint_key" ON "PushSubscription"("endpoint");
CREATE INDEX IF NOT EXISTS "PushSubscription_user_id_idx" ON "PushSubscription"("user_id");
CREATE INDEX IF NOT EXISTS "Project_user_id_template_idx" ON "Project"("user_id", "template");
CREATE INDEX IF NOT EXISTS "Project_user_id_stage_idx" ON "Project"("user_id", "stage");
CREATE INDEX IF NOT EXISTS "Action_user_id_project_id_idx" ON "Action"("user_id", "project_id");
CREATE INDEX IF NOT EXISTS "Event_user_id_project_id_idx" ON "Event"("user_id", "project_id");
CREATE INDEX IF NOT EXISTS "ProjectContact_user_id_idx" ON "ProjectContact"("user_id");
CREATE INDEX IF NOT EXISTS "ProjectContact_contact_id_idx" ON "ProjectContact"("contact_id");
CREATE INDEX IF NOT EXISTS "Contact_user_id_last_interaction_at_idx" ON "Contact"("user_id", "last_interaction_at" DESC);
CREATE INDEX IF NOT EXISTS "Contact_user_id_created_at_idx" ON "Contact"("user_id", "created_at" DESC);
CREATE INDEX IF NOT EXISTS "ix_Note_user_updated" ON "Note"("user_id", "updated_at" DESC);
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_note" ON "NoteEntity"("note_id");
CREATE INDEX IF NOT EXISTS "ix_NoteEntity_target" ON "NoteEntity"("entity_type", "entity_id");
CREATE TABLE IF NOT EXISTS "UserAccount" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "email" TEXT NOT NULL,
  "password_hash" TEXT NOT NULL,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "updated_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS "UserAccount_email_key" ON "UserAccount"("email");
CREATE TABLE IF NOT EXISTS "RefreshToken" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "user_id" TEXT NOT NULL REFERENCES "UserAccount"("id") ON DELETE CASCADE,
  "token_hash" TEXT NOT NULL,
  "device" TEXT,
  "expires_at" DATETIME NOT NULL,
  "created_at" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  "revoked_at" DATETIME
);
CREATE UNIQUE INDEX IF NOT EXISTS "RefreshToken_token_hash_key" ON "RefreshToken"("token_hash");
CREATE INDEX IF NOT EXISTS "RefreshToken_user_id_idx" ON "RefreshToken"("user_id");
)SQL";

namespace {

// Text between the first pair of double quotes at or after `from`.
std::string quoted_after(std::string_view s, size_t from, size_t* end) {
  // The caller has to know that a complete quoted name follows, because a missing one is not
  // reported. In `ON "User"("email")` searched from 0, this finds position 3.
  size_t a = s.find('"', from);
  // Starting one past the opening quote keeps the search from finding that same quote; here it
  // gives 8, and *end becomes 9, just behind the name.
  size_t b = s.find('"', a + 1);
  *end = b + 1;
  // The length leaves out both quotes: 8 - 3 - 1 = 4 characters from position 4, which is User.
  // The copy no longer depends on the viewed text.
  return std::string(s.substr(a + 1, b - a - 1));
}

// Works in one pass from front to back, with pos at the start of the next statement and end behind
// the last name read. The statement for Contact_user_id_created_at_idx comes out with table
// Contact and columns user_id and created_at; the one that creates UserAccount comes out with its
// SQL alone.
std::vector<IndexStatement> split_index_script() {
  std::vector<IndexStatement> out;
  std::string_view all(kIndexScript);
  size_t pos = 0;
  while (pos < all.size()) {
    // The line break is part of the mark. No inner line of the CREATE TABLE statements ends with a
    // semicolon, so each of them stays in one piece.
    size_t semi = all.find(";\n", pos);
    // Text after the last mark is dropped without an error, so the script's final semicolon needs
    // its line break too.
    if (semi == std::string_view::npos) break;
    std::string_view stmt = all.substr(pos, semi + 1 - pos);
    // Steps over both characters of the mark. After the last statement pos equals the size of the
    // script, which ends the loop.
    pos = semi + 2;
    IndexStatement s;
    s.sql = std::string(stmt);
    // INDEX counts only ahead of the first quote, where the kind of statement stands; inside a
    // table or column name it would mean nothing. The search is case-sensitive.
    if (stmt.find("INDEX") != std::string_view::npos && stmt.find("INDEX") < stmt.find('"')) {
      size_t end = 0;
      s.index = quoted_after(stmt, 0, &end);
      // Searching from behind the index name means that the name's own text cannot match. The
      // spaces around ON keep it from matching part of a longer word.
      size_t on = stmt.find(" ON ", end);
      s.table = quoted_after(stmt, on, &end);
      // The first closing parenthesis behind the table name is taken as the end of the columns, so
      // the list must hold plain names: one wrapped in a function call would cut it short.
      size_t close = stmt.find(')', end);
      while (true) {
        size_t q = stmt.find('"', end);
        // Quoted names past the parenthesis, as a WHERE clause would have, are not columns.
        if (q == std::string_view::npos || q > close) break;
        // Each call moves end behind the column just read, which lets the loop advance. DESC
        // stands outside the quotes and is passed over by the next search.
        s.columns.push_back(quoted_after(stmt, q, &end));
      }
    }
    // CREATE TABLE statements are kept too, in script order, so running the list from front to
    // back creates UserAccount before its index.
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

const std::vector<IndexStatement>& index_statements() {
  // The split runs once, on the first call, and C++ makes other threads wait for it. Callers get a
  // reference to the same list, valid until the program's static objects are destroyed.
  static const std::vector<IndexStatement> statements = split_index_script();
  return statements;
}

}  // namespace lumaret::schema
