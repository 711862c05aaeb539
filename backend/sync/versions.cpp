// What this device and the server last agreed a row looks like: for rows sent whole (tag,
// interaction, reminder and the link kinds) a digest of the row and the server revision of the
// exchange; for rows with updated_at, that time when it lies after the pass's reading instant (the
// push does not send such a row again, and a pulled deletion may take it: see unchanged_locally in
// pull.cpp).
#include "core/sha256.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

using json = nlohmann::json;

// Values come in the order of key_columns. A key column that is missing, not a string or empty
// gives nullopt; push_changes then keeps no version for the row, so it is sent on each push.
std::optional<std::vector<std::string>> row_key_values(std::string_view kind, const json& obj) {
  std::vector<std::string> out;
  for (const auto& col : key_columns(kind)) {
    auto it = obj.find(col);
    if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    out.push_back(it->get<std::string>());
  }
  return out;
}

// Has to build the same text as key_sql in removals.cpp, which joins with char(10): the values "a"
// and "b" give "a", a newline, "b" in both.
std::string row_key_text(const std::vector<std::string>& values) { return join(values, "\n"); }

// The json type keeps its keys sorted, so the order of columns does not alter the digest. Take it
// before prepare_push_rows sets user_id, or it will not match that of a row read by
// read_local_row.
std::string row_digest(const json& obj) { return sha256_hex(obj.dump()); }

// The push query leaves the row out only while its updated_at equals this stamp; an edit that
// changes the time makes it go again.
Status stamp_sent_row(sql::Connection& conn, const std::string& table, const std::string& id,
                      const std::string& updated_at) {
  return conn.execute(
      "INSERT OR REPLACE INTO \"SyncPulledStamp\" (\"tbl\", \"row_id\", \"updated_at\") VALUES (?1, ?2, ?3)", table, id,
      updated_at);
}

// Loaded once per kind so that the push compares its rows in memory. If this fails, push_changes
// skips nothing and sends them all.
Result<std::map<std::string, std::string>> load_version_digests(sql::Connection& conn, std::string_view kind) {
  std::map<std::string, std::string> out;
  LUMARET_ASSIGN(auto st, conn.cached("SELECT \"row_key\", \"digest\" FROM \"SyncRowVersion\" WHERE \"kind\" = ?1"));
  st->bind(1, kind);
  for (;;) {
    LUMARET_ASSIGN(bool more, st->step());
    if (!more) break;
    out.emplace(st->text(0), st->text(1));
  }
  return out;
}

// An empty optional means no exchange is on record, unlike revision 0, which a refused row
// carries.
Result<std::optional<RowVersion>> find_version(sql::Connection& conn, std::string_view kind, const std::string& key) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT \"digest\", \"revision\" FROM \"SyncRowVersion\" WHERE \"kind\" = ?1 AND "
                                      "\"row_key\" = ?2"));
  st->bind(1, kind).bind(2, key);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<RowVersion>{};
  return std::optional<RowVersion>(RowVersion{st->text(0), st->int64(1)});
}

// Goes through push_row_to_json with the kind's own columns, so its digest compares with those the
// push takes. An unknown kind gives the same empty result as an absent row.
Result<std::optional<json>> read_local_row(sql::Connection& conn, std::string_view kind,
                                           const std::vector<std::string>& key_values) {
  const KindDef* k = find_kind(kind);
  if (!k) return std::optional<json>{};
  const auto keys = key_columns(kind);
  std::string sql =
      "SELECT " + join(quote_columns(k->columns), ", ") + " FROM " + sql::quoted_name(k->table) + " WHERE \"user_id\" = ?1";
  // ?1 is the user, so two key columns take ?2 and ?3; key_values must hold one value for each, in
  // key_columns order.
  for (size_t i = 0; i < keys.size(); ++i) sql += " AND " + sql::quoted_name(keys[i]) + " = ?" + std::to_string(i + 2);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, kLocalUserId);
  for (size_t i = 0; i < key_values.size(); ++i) st->bind(static_cast<int>(i + 2), key_values[i]);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<json>{};
  return std::optional<json>(push_row_to_json(kind, k->columns, *st));
}

Status save_version(sql::Connection& conn, std::string_view kind, const std::string& key, const std::string& digest,
                    int64_t revision) {
  return conn.execute(
      "INSERT OR REPLACE INTO \"SyncRowVersion\" (\"kind\", \"row_key\", \"digest\", \"revision\") VALUES "
      "(?1, ?2, ?3, ?4)",
      std::string(kind), key, digest, revision);
}

// Digests the row as it now stands in the database, so call it after the row has been written or
// deleted.
Status note_exchanged_row(sql::Connection& conn, std::string_view kind, const std::vector<std::string>& key_values,
                          int64_t revision) {
  LUMARET_ASSIGN(auto local, read_local_row(conn, kind, key_values));
  const std::string key = row_key_text(key_values);
  // A digest left behind would make the push skip a row put back later with the same content.
  if (!local)
    return conn.execute("DELETE FROM \"SyncRowVersion\" WHERE \"kind\" = ?1 AND \"row_key\" = ?2", std::string(kind),
                        key);
  return save_version(conn, kind, key, row_digest(*local), revision);
}

}  // namespace lumaret::sync
