/*
 * Turns a database whose tables still carry camelCase names into the snake_case layout, driven by
 * a table of column descriptions instead of hand-written SQL for each table. A probe on one column
 * decides whether there is anything to do. If so, each description is handed in list order to the
 * rebuild helpers, inside a single all-or-nothing step with foreign keys off. The descriptions
 * pair each new column with the old name it is read from and, where old rows may not fit, with SQL
 * that supplies or converts the value.
 */
#include "store/legacy_schema.h"

#include "store/table_rebuild.h"

namespace lumaret {

// The result keeps the order and length of the input, so entry i is the quoted form of names[i];
// an empty list gives an empty list.
std::vector<std::string> quote_columns(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(sql::quoted_name(n));
  return out;
}

namespace {

using rebuild::Column;
using rebuild::Spec;

// A rebuilt column filled from its legacy column; a table that already has the new name (one the
// base script created because the legacy file lacked it) is read by that name instead.
Column col(std::string name, std::string def, std::string legacy, std::string fill = {}, std::string map = {}) {
  Column c;
  // The legacy name goes first, so it is the preferred source when a table is described by both
  // names.
  c.sources = {legacy};
  // Equal names are listed once: "id" read from "id" gives {"id"}, while "user_id" read from
  // "ownerId" gives {"ownerId", "user_id"}. This must stay above the move of name below, because a
  // moved-from string could no longer be compared or copied reliably.
  if (legacy != name) c.sources.push_back(name);
  c.name = std::move(name);
  c.definition = std::move(def);
  // Both expressions are empty unless the caller gives them. They are independent: "updated_at"
  // has only a fill, "source" only a map, and "importance" has both.
  c.fill = std::move(fill);
  c.map = std::move(map);
  return c;
}

// For a column with no counterpart in the old layout. The definitions passed here are plain
// nullable types without a default, so old rows can hold NULL in them; a NOT NULL column would
// need a default as well.
Column not_copied(std::string name, std::string def) {
  Column c;
  c.name = std::move(name);
  c.definition = std::move(def);
  // The source list is left empty too, so there is no old name from which a value could be read.
  c.copied = false;
  return c;
}

// For tables whose rows belong to a "User" row and go with it when it is deleted. Not every
// user_id uses it: the link tables "ContactTag" and "ProjectContact" keep a plain text column, and
// "RefreshToken" points at "UserAccount" instead.
const char* const kUserRef = "TEXT NOT NULL REFERENCES \"User\"(\"id\") ON DELETE CASCADE";
// The default applies only when an insert leaves the column out; an explicit NULL is still refused
// by NOT NULL.
const char* const kCreatedAt = "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP";
// The braces hold the new column name, not the legacy "createdAt". The result is never NULL, which
// is why it can serve NOT NULL dates: a row created on 2023-05-01 gets that date, and one without
// a creation date gets the current time. A table that uses it must also describe a created_at
// column; "Setting" has none and therefore fills updated_at with CURRENT_TIMESTAMP directly.
const char* const kNowOrCreated = "COALESCE({created_at}, CURRENT_TIMESTAMP)";

// The maps on "source" and "kind" keep old values within the CHECK of the new column: an unlisted
// source becomes 'manual' and an unlisted kind becomes 'time', where a raw copy would break the
// constraint. A NULL also lands in their ELSE branch, so they need no fill. The map on
// "importance" passes NULL through, hence its separate fill of 'medium'. When a CHECK list
// changes, its map must change with it.
const std::vector<Spec>& legacy_specs() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. Old names are written out because some differ by more than case: "address" is read from
  // "city", and "last_interaction_at" from "lastContactedAt". The order does not put parents
  // first: "Event" and "Action" refer to "Project", which comes later. That works because foreign
  // keys are off during the rebuild.
  static const std::vector<Spec> specs = {
      {"User",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("name", "TEXT", "name"), col("email", "TEXT", "email"),
        col("email_verified", "DATETIME", "emailVerified"), col("image", "TEXT", "image"),
        col("wechat_union_id", "TEXT", "wechatUnionId"), col("openid_web", "TEXT", "openidWeb"),
        col("openid_mini", "TEXT", "openidMini"), col("password_hash", "TEXT", "passwordHash"),
        col("is_local", "INTEGER NOT NULL DEFAULT 0", "isLocal"), col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", kNowOrCreated)}},
      {"Account",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "userId"),
        col("type", "TEXT NOT NULL", "type"), col("provider", "TEXT NOT NULL", "provider"),
        col("provider_account_id", "TEXT NOT NULL", "providerAccountId"), col("refresh_token", "TEXT", "refresh_token"),
        col("access_token", "TEXT", "access_token"), col("expires_at", "INTEGER", "expires_at"),
        col("token_type", "TEXT", "token_type"), col("scope", "TEXT", "scope"), col("id_token", "TEXT", "id_token"),
        col("session_state", "TEXT", "session_state")}},
      {"Session",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("session_token", "TEXT NOT NULL", "sessionToken"),
        col("user_id", kUserRef, "userId"), col("expires", "DATETIME NOT NULL", "expires")}},
      {"Contact",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("nickname", "TEXT NOT NULL", "nickname", "COALESCE({name}, '')"), col("name", "TEXT", "name"),
        col("company", "TEXT", "company"), col("title", "TEXT", "title"), col("address", "TEXT", "city"),
        col("email", "TEXT", "email"), col("phone", "TEXT", "phone"), col("wechat", "TEXT", "wechat"),
        col("notes", "TEXT", "notes"),
        // The retired middle value; the current one means the same.
        col("importance", "TEXT NOT NULL DEFAULT 'normal'", "importance", "'medium'",
            "CASE WHEN {} = 'normal' THEN 'medium' ELSE {} END"),
        col("reminder_enabled", "INTEGER NOT NULL DEFAULT 1", "reminderEnabled"),
        col("reminder_interval_days", "INTEGER", "reminderIntervalDays"),
        col("last_interaction_at", "DATETIME NOT NULL", "lastContactedAt", kNowOrCreated),
        not_copied("keep_in_touch_cadence_days", "INTEGER"), col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", kNowOrCreated)}},
      {"Tag",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("name", "TEXT NOT NULL", "name"), col("color", "TEXT", "color"),
        col("created_at", kCreatedAt, "createdAt")}},
      {"ContactTag",
       {col("user_id", "TEXT NOT NULL", "ownerId"),
        col("contact_id", "TEXT NOT NULL REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"),
        col("tag_id", "TEXT NOT NULL REFERENCES \"Tag\"(\"id\") ON DELETE CASCADE", "tagId")},
       {},
       "PRIMARY KEY (\"contact_id\", \"tag_id\")",
       true},
      {"Event",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("title", "TEXT NOT NULL", "title"), col("event_type", "TEXT NOT NULL DEFAULT 'event'", "type"),
        col("start_at", "DATETIME NOT NULL", "startAt", kNowOrCreated), col("end_at", "DATETIME", "endAt"),
        col("location", "TEXT", "location"), col("notes", "TEXT", "notes"),
        col("reminder_enabled", "INTEGER NOT NULL DEFAULT 1", "reminderEnabled"),
        col("reminder_at", "DATETIME", "reminderAt"), col("reminder_lead_minutes", "INTEGER", "reminderLeadMinutes"),
        col("contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"),
        col("project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL", "projectId"),
        col("archived_at", "TEXT", "archivedAt"), col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", kNowOrCreated)}},
      {"Action",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("title", "TEXT NOT NULL", "title"), col("description", "TEXT", "description"),
        col("status", "TEXT NOT NULL DEFAULT 'inbox'", "status"),
        col("priority", "INTEGER NOT NULL DEFAULT 0", "priority"), col("category", "TEXT", "category"),
        col("due_at", "DATETIME", "dueAt"),
        col("contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"),
        col("completed_at", "DATETIME", "completedAt"),
        col("project_id", "TEXT REFERENCES \"Project\"(\"id\") ON DELETE SET NULL", "projectId"),
        col("archived_at", "TEXT", "archivedAt"), col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", kNowOrCreated)}},
      {"Interaction",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE SET NULL", "contactId"),
        col("action_id", "TEXT REFERENCES \"Action\"(\"id\") ON DELETE SET NULL", "actionId"),
        col("event_id", "TEXT REFERENCES \"Event\"(\"id\") ON DELETE SET NULL", "eventId"),
        col("occurred_at", "DATETIME NOT NULL", "occurredAt", kNowOrCreated), col("channel", "TEXT", "channel"),
        col("summary", "TEXT NOT NULL", "summary"),
        col("source", "TEXT NOT NULL DEFAULT 'manual' CHECK(\"source\" IN ('manual','event','action'))", "source", {},
            "CASE WHEN {} IN ('manual','event','action') THEN {} ELSE 'manual' END"),
        col("source_ref", "TEXT", "sourceRef"), col("created_at", kCreatedAt, "createdAt")}},
      {"Reminder",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("contact_id", "TEXT REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"),
        col("event_id", "TEXT REFERENCES \"Event\"(\"id\") ON DELETE CASCADE", "eventId"),
        col("trigger_at", "DATETIME NOT NULL", "triggerAt", kNowOrCreated),
        col("kind", "TEXT NOT NULL DEFAULT 'time' CHECK(\"kind\" IN ('time', 'cadence', 'keep_in_touch'))", "kind", {},
            "CASE WHEN {} IN ('time','cadence','keep_in_touch') THEN {} ELSE 'time' END"),
        col("dispatched", "INTEGER NOT NULL DEFAULT 0", "dispatched"),
        col("dismissed", "INTEGER NOT NULL DEFAULT 0", "dismissed"), not_copied("invitation_token", "TEXT"),
        col("created_at", kCreatedAt, "createdAt")}},
      {"Setting",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("key", "TEXT NOT NULL", "key"), col("value", "TEXT NOT NULL", "value"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", "CURRENT_TIMESTAMP")}},
      {"PushSubscription",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("endpoint", "TEXT NOT NULL", "endpoint"), col("p256dh", "TEXT NOT NULL", "p256dh"),
        col("auth", "TEXT NOT NULL", "auth"), col("created_at", kCreatedAt, "createdAt")}},
      {"Project",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("title", "TEXT NOT NULL", "title"), col("description", "TEXT", "description"),
        col("template", "TEXT NOT NULL", "template"), col("stage", "TEXT NOT NULL", "stage"),
        col("start_at", "DATETIME", "startAt"), col("due_at", "DATETIME", "dueAt"),
        col("completed_at", "DATETIME", "completedAt"), col("archived_at", "TEXT", "archivedAt"),
        col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL", "updatedAt", kNowOrCreated)}},
      {"ProjectContact",
       {col("user_id", "TEXT NOT NULL", "ownerId"),
        col("project_id", "TEXT NOT NULL REFERENCES \"Project\"(\"id\") ON DELETE CASCADE", "projectId"),
        col("contact_id", "TEXT NOT NULL REFERENCES \"Contact\"(\"id\") ON DELETE CASCADE", "contactId"),
        col("role", "TEXT", "role"), col("added_at", kCreatedAt, "addedAt")},
       {},
       "PRIMARY KEY (\"project_id\", \"contact_id\")",
       true},
      // Same unique key as a new database's links: the participant upsert names it as its target.
      {"EntityLink",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("user_id", kUserRef, "ownerId"),
        col("from_type", "TEXT NOT NULL", "fromType"), col("from_id", "TEXT NOT NULL", "fromId"),
        col("to_type", "TEXT NOT NULL", "toType"), col("to_id", "TEXT NOT NULL", "toId"),
        col("relation_type", "TEXT NOT NULL", "relationType"),
        col("role", "TEXT NOT NULL DEFAULT 'participant'", "role"), col("label", "TEXT", "label"),
        col("created_at", kCreatedAt, "createdAt")},
       {},
       "UNIQUE (\"user_id\", \"from_type\", \"from_id\", \"to_type\", \"to_id\", \"relation_type\")",
       true},
      {"UserAccount",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"), col("email", "TEXT NOT NULL", "email"),
        col("password_hash", "TEXT NOT NULL", "passwordHash"), col("created_at", kCreatedAt, "createdAt"),
        col("updated_at", "DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP", "updatedAt")}},
      {"RefreshToken",
       {col("id", "TEXT NOT NULL PRIMARY KEY", "id"),
        col("user_id", "TEXT NOT NULL REFERENCES \"UserAccount\"(\"id\") ON DELETE CASCADE", "userId"),
        col("token_hash", "TEXT NOT NULL", "tokenHash"), col("device", "TEXT", "device"),
        col("expires_at", "DATETIME NOT NULL", "expiresAt"), col("created_at", kCreatedAt, "createdAt"),
        col("revoked_at", "DATETIME", "revokedAt")}},
  };
  return specs;
}

}  // namespace

// Running it again is harmless: the rebuilt "Contact" has user_id in place of ownerId, so the next
// probe counts 0.
Status migrate_legacy_schema(sql::Connection& conn) {
  auto probe = conn.query_int("SELECT COUNT(*) FROM pragma_table_info('Contact') WHERE name='ownerId'");
  if (!probe.ok() || *probe == 0) return {};
  // The probe looks at "Contact" alone, so the tables must change together. If "Contact" were
  // committed and a later table such as "Tag" then failed, the next start would find no ownerId
  // and leave the rest in the old layout. Foreign keys have to be off because SQLite deletes a
  // table's rows implicitly when it is dropped, and with enforcement on, removing the old "User"
  // would cascade into the tables that refer to it.
  return rebuild::atomically_without_foreign_keys(conn, [&]() -> Status {
    // The first table that fails ends the loop and its error becomes the result of the whole step;
    // the tables after it are not attempted.
    for (const auto& spec : legacy_specs()) LUMARET_TRY(rebuild::rebuild_table(conn, spec));
    return {};
  });
}

}  // namespace lumaret
