/*
 * Keeps text values by key in the SyncState table; database failures go back to the caller, and a
 * key that is absent reads as an empty optional.
 */
#include "store/sync_state.h"

namespace lumaret {

namespace {
const std::string kGet = "SELECT value FROM SyncState WHERE key = ?1";
// The upsert needs a unique key column; a second write of a key replaces its value instead of
// adding a row.
const std::string kSet =
    "INSERT INTO SyncState (key, value) VALUES (?1, ?2)\n"
    "         ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const std::string kDelete = "DELETE FROM SyncState WHERE key = ?1";
const std::string kClear = "DELETE FROM SyncState";
}  // namespace

Result<std::optional<std::string>> config_get(sql::Connection& conn, const std::string& key) {
  LUMARET_ASSIGN(auto st, conn.cached(kGet));
  st->bind(1, key);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<std::string>{};
  // A stored NULL is an error, so it is not mistaken for a missing key.
  if (st->is_null(0)) return make_error(ErrorKind::failed, "Invalid column type Null at index: 0, name: value");
  return std::optional<std::string>{st->text(0)};
}

Status config_set(sql::Connection& conn, const std::string& key, const std::string& value) {
  return conn.execute(kSet, key, value);
}

Status config_delete(sql::Connection& conn, const std::string& key) { return conn.execute(kDelete, key); }

Status config_clear(sql::Connection& conn) { return conn.execute(kClear); }

}  // namespace lumaret
