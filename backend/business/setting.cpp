/*
 * Reads and writes rows of Setting and looks up the local user, with the SELECTs going through
 * statements cached on the connection. Both Setting queries list the same five columns in the
 * order the row mapper reads them by index, so the lists and the mapper must change together. A
 * store writes first and then selects the row again, so the caller gets what the table holds.
 */
#include "business/setting.h"

#include "core/clock.h"
#include "core/ids.h"

namespace lumaret {

namespace {

const std::string kSelectSettings =
    "SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 ORDER BY key ASC";
// ON CONFLICT needs a unique index on exactly (user_id, key). DO UPDATE leaves id out, so the
// fresh id bound to ?1 is dropped when the key already exists.
const std::string kUpsertSetting =
    "INSERT INTO Setting (id, user_id, key, value, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(user_id, key) DO UPDATE SET value = ?4, updated_at = ?5";
const std::string kSelectSetting =
    "SELECT id, user_id, key, value, updated_at FROM Setting WHERE user_id = ?1 AND key = ?2";
const std::string kDeleteSetting = "DELETE FROM Setting WHERE user_id = ?1 AND key = ?2";
const std::string kSelectLocalUser = "SELECT id, name, email FROM \"User\" WHERE is_local = 1 LIMIT 1";

}  // namespace

Result<Setting> map_setting_row(const sql::Statement& st) {
  Setting s;
  LUMARET_ASSIGN(s.id, sql::req_text(st, 0));
  LUMARET_ASSIGN(s.user_id, sql::req_text(st, 1));
  LUMARET_ASSIGN(s.key, sql::req_text(st, 2));
  LUMARET_ASSIGN(s.value, sql::req_text(st, 3));
  LUMARET_ASSIGN(s.updated_at, sql::req_text(st, 4));
  return s;
}

Result<std::vector<Setting>> query_settings(sql::Connection& conn, const std::string& user_id) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelectSettings));
  st->bind_all(user_id);
  return sql::collect(*st, map_setting_row);
}

Result<Setting> upsert_setting_row(sql::Connection& conn, const std::string& user_id, const std::string& key,
                                   const std::string& value) {
  std::string now = clock::now_text();
  LUMARET_TRY(conn.execute(kUpsertSetting, new_uuid(), user_id, key, value, now));
  // Read back because the stored id may be the older one, not the uuid just made.
  LUMARET_ASSIGN(auto st, conn.cached(kSelectSetting));
  st->bind_all(user_id, key);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  return map_setting_row(*st);
}

Status delete_setting_row(sql::Connection& conn, const std::string& user_id, const std::string& key) {
  return conn.execute(kDeleteSetting, user_id, key);
}

Result<LocalUser> query_local_user(sql::Connection& conn) {
  LUMARET_ASSIGN(auto st, conn.cached(kSelectLocalUser));
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return sql::no_rows();
  LocalUser u;
  LUMARET_ASSIGN(u.id, sql::req_text(*st, 0));
  // Only the id is required; a NULL name or email is kept as an absent value.
  u.name = st->opt_text(1);
  u.email = st->opt_text(2);
  return u;
}

}  // namespace lumaret
