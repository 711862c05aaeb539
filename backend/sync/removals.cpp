// What the database itself keeps for the sync while a link exists: the removals of synchronised
// rows, kept as records to push (a row deleted outright would simply stop being sent), and a stamp
// of change that never goes back from the row's current one, whatever the device's clock says.
// Both are triggers, so every writer (the commands, imports, the pull) is covered alike.
#include <set>

#include "store/migration.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

using json = nlohmann::json;

namespace {

// The UTC text form of the program, in SQL.
const char* const kNowSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

std::string just_after(const std::string& col) {
  return "strftime('%Y-%m-%dT%H:%M:%fZ', " + col + ", '+0.001 seconds')";
}

bool has_column(const KindDef& k, const char* col) {
  for (const auto& c : k.columns)
    if (c == col) return true;
  return false;
}

// Media rows keep their own rules (a picture is replaced, never edited in place).
bool removal_tracked(const KindDef& k) { return std::string_view(k.kind) != "media"; }
bool stamp_kept(const KindDef& k) { return k.incremental && std::string_view(k.kind) != "media"; }

// The row key of OLD or NEW as row_key_text builds it.
std::string key_sql(const KindDef& k, const char* row) {
  std::string out;
  for (const auto& col : key_columns(k.kind)) {
    if (!out.empty()) out += " || char(10) || ";
    out += std::string(row) + "." + sql::quoted_name(col);
  }
  return out;
}

// The prefix tells the set-up which triggers to put back after a table rebuild.
std::string trigger_name(const KindDef& k, const char* what) {
  return std::string(kLinkTriggerPrefix) + what + "_" + k.table;
}

// Each trigger by name with the statement that creates it.
std::vector<std::pair<std::string, std::string>> trigger_script() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& k : kinds()) {
    if (stamp_kept(k)) {
      // An edit stamped earlier than the row's current version (this device's clock behind the one
      // that made it) is stamped just after it instead, so that it is the newer version everywhere.
      const std::string after = just_after("OLD.\"updated_at\"");
      const std::string name = trigger_name(k, "Stamp");
      out.emplace_back(name, "CREATE TRIGGER IF NOT EXISTS " + sql::quoted_name(name) + " AFTER UPDATE OF \"updated_at\" ON " +
                                 sql::quoted_name(k.table) + " WHEN NEW.\"updated_at\" < OLD.\"updated_at\" AND " + after +
                                 " IS NOT NULL BEGIN UPDATE " + sql::quoted_name(k.table) + " SET \"updated_at\" = " + after +
                                 " WHERE \"id\" = NEW.\"id\"; END;");
    }
    if (!removal_tracked(k)) continue;
    std::string object;
    for (const auto& col : k.columns) object += (object.empty() ? "" : ", ") + ("'" + col + "', OLD." + sql::quoted_name(col));
    std::string stamp = kNowSql;
    if (has_column(k, "updated_at"))
      stamp = "MAX(" + std::string(kNowSql) + ", COALESCE(" + just_after("OLD.\"updated_at\"") + ", ''))";
    const std::string removed = trigger_name(k, "Removed"), added = trigger_name(k, "Added");
    out.emplace_back(
        removed, "CREATE TRIGGER IF NOT EXISTS " + sql::quoted_name(removed) + " AFTER DELETE ON " + sql::quoted_name(k.table) +
                     " WHEN OLD.\"user_id\" = '" + kLocalUserId +
                     "' BEGIN INSERT OR REPLACE INTO \"SyncRemoval\" (\"kind\", \"row_key\", \"data\", \"removed_at\", "
                     "\"sent\") VALUES ('" +
                     k.kind + "', " + key_sql(k, "OLD") + ", json_object(" + object + "), " + stamp + ", 0); END;");
    out.emplace_back(added, "CREATE TRIGGER IF NOT EXISTS " + sql::quoted_name(added) + " AFTER INSERT ON " + sql::quoted_name(k.table) +
                                " BEGIN DELETE FROM \"SyncRemoval\" WHERE \"kind\" = '" + k.kind +
                                "' AND \"row_key\" = " + key_sql(k, "NEW") + "; END;");
  }
  return out;
}

}  // namespace

Status ensure_sync_triggers(sql::Connection& conn) {
  // Only the first pass of a link creates them; later ones find every trigger in place.
  const auto script = trigger_script();
  std::string names;
  for (const auto& [name, sql] : script) names += (names.empty() ? "'" : ", '") + name + "'";
  LUMARET_ASSIGN(
      int64_t have,
      conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (" + names + ")"));
  if (have == static_cast<int64_t>(script.size())) return ok_status();
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  for (const auto& [name, sql] : script) LUMARET_TRY(conn.exec(sql));
  return scope.commit();
}

Status drop_sync_triggers(sql::Connection& conn) {
  for (const auto& [name, sql] : trigger_script()) LUMARET_TRY(conn.exec("DROP TRIGGER IF EXISTS " + sql::quoted_name(name)));
  return conn.execute("DELETE FROM \"SyncRemoval\"");
}

Result<std::vector<Removal>> unsent_removals(sql::Connection& conn, const KindDef& k) {
  std::vector<Removal> out;
  LUMARET_ASSIGN(auto st, conn.cached("SELECT \"row_key\", \"data\", \"removed_at\" FROM \"SyncRemoval\" WHERE "
                                      "\"kind\" = ?1 AND \"sent\" = 0 ORDER BY \"removed_at\", \"row_key\""));
  st->bind(1, std::string(k.kind));
  for (;;) {
    LUMARET_ASSIGN(bool more, st->step());
    if (!more) break;
    Removal r;
    r.key = st->text(0);
    r.removed_at = st->text(2);
    json stored = json::parse(st->text(1), nullptr, false);
    json obj = json::object();
    if (stored.is_object()) {
      // Each column travels as the push sends a live row's (push_row_to_json).
      for (const auto& col : k.columns) {
        auto it = stored.find(col);
        if (it == stored.end() || it->is_null()) continue;
        switch (column_class(k.kind, col)) {
          case ColClass::boolean:
            if (it->is_number_integer()) obj[col] = it->get<int64_t>() != 0;
            break;
          case ColClass::int_or_null:
          case ColClass::int_default_zero:
            if (it->is_number_integer()) obj[col] = it->get<int64_t>();
            break;
          case ColClass::text:
            if (it->is_string()) obj[col] = *it;
            break;
        }
      }
    }
    obj["deleted_at"] = r.removed_at;
    if (has_column(k, "updated_at")) obj["updated_at"] = r.removed_at;
    r.row = std::move(obj);
    out.push_back(std::move(r));
  }
  return out;
}

Status mark_removal_sent(sql::Connection& conn, std::string_view kind, const std::string& key,
                         const std::optional<std::string>& removed_at) {
  // A removal made again since it was read (after the row came back) is a new one: it goes too.
  if (removed_at)
    return conn.execute(
        "UPDATE \"SyncRemoval\" SET \"sent\" = 1 WHERE \"kind\" = ?1 AND \"row_key\" = ?2 AND \"removed_at\" = ?3",
        std::string(kind), key, *removed_at);
  return conn.execute("UPDATE \"SyncRemoval\" SET \"sent\" = 1 WHERE \"kind\" = ?1 AND \"row_key\" = ?2",
                      std::string(kind), key);
}

Result<std::optional<Removal>> find_removal(sql::Connection& conn, std::string_view kind, const std::string& key) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT \"removed_at\", \"sent\" FROM \"SyncRemoval\" WHERE \"kind\" = ?1 AND "
                                      "\"row_key\" = ?2"));
  st->bind(1, kind).bind(2, key);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row) return std::optional<Removal>{};
  Removal r;
  r.key = key;
  r.removed_at = st->text(0);
  r.sent = st->int64(1) != 0;
  return std::optional<Removal>(std::move(r));
}

Status note_pulled_removal(sql::Connection& conn, std::string_view kind, const std::string& key,
                           const std::optional<std::string>& removed_at) {
  // The server has this removal already: the record the deletion left is not sent back, and it is
  // dated as the server dated it, so that a later version from another device still wins here.
  if (removed_at)
    return conn.execute(
        "UPDATE \"SyncRemoval\" SET \"sent\" = 1, \"removed_at\" = ?3 WHERE \"kind\" = ?1 AND \"row_key\" = ?2",
        std::string(kind), key, *removed_at);
  return mark_removal_sent(conn, kind, key, std::nullopt);
}

Status record_removal(sql::Connection& conn, std::string_view kind, const std::string& key, const json& row) {
  return conn.execute(
      "INSERT OR REPLACE INTO \"SyncRemoval\" (\"kind\", \"row_key\", \"data\", \"removed_at\", \"sent\") VALUES "
      "(?1, ?2, ?3, " +
          std::string(kNowSql) + ", 0)",
      std::string(kind), key, row.dump());
}

Status forget_sent_marks(sql::Connection& conn) {
  LUMARET_TRY(config_set(conn, "last_pushed_at", ""));
  for (const char* table : {"SyncRowVersion", "SyncPulledStamp"}) LUMARET_TRY(conn.execute("DELETE FROM " + sql::quoted_name(table)));
  return conn.execute("UPDATE \"SyncRemoval\" SET \"sent\" = 0");
}

}  // namespace lumaret::sync
