#include "sync/mod.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/error_text.h"
#include "core/ids.h"
#include "core/os_error.h"
#include "core/utf8.h"
#include "files/media_store.h"
#include "install_id.h"
#include "store/database.h"
#include "sync/config.h"

namespace lumaret::sync {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void err_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

struct KindDef {
  const char* kind;
  const char* table;
  bool incremental;
  bool link;
  std::vector<std::string> columns;
};

const std::vector<KindDef>& kinds() {
  static const std::vector<KindDef> k = {
      {"contact", "Contact", true, false,
       {"id", "user_id", "nickname", "name", "company", "title", "address", "email", "phone", "wechat", "importance",
        "last_interaction_at", "created_at", "updated_at", "deleted_at"}},
      {"tag", "Tag", false, false, {"id", "user_id", "name", "color", "created_at", "deleted_at"}},
      {"project", "Project", true, false,
       {"id", "user_id", "title", "template", "stage", "start_at", "due_at", "completed_at", "archived_at",
        "created_at", "updated_at", "deleted_at"}},
      {"setting", "Setting", true, false, {"id", "user_id", "key", "value", "updated_at"}},
      {"note", "Note", true, false,
       {"id", "user_id", "title", "body", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"event", "Event", true, false,
       {"id", "user_id", "title", "event_type", "start_at", "end_at", "location", "reminder_lead_minutes",
        "contact_id", "project_id", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"action", "Action", true, false,
       {"id", "user_id", "title", "status", "priority", "category", "due_at", "contact_id", "project_id",
        "completed_at", "archived_at", "created_at", "updated_at", "deleted_at"}},
      {"interaction", "Interaction", false, false,
       {"id", "user_id", "contact_id", "action_id", "event_id", "occurred_at", "channel", "summary", "created_at",
        "deleted_at"}},
      {"reminder", "Reminder", false, false,
       {"id", "user_id", "contact_id", "event_id", "trigger_at", "kind", "dispatched", "dismissed",
        "invitation_token", "created_at", "deleted_at"}},
      {"contact_tag", "ContactTag", false, true, {"user_id", "contact_id", "tag_id"}},
      {"project_contact", "ProjectContact", false, true, {"user_id", "project_id", "contact_id", "role", "added_at"}},
      {"media", "Media", true, false,
       {"id", "user_id", "kind", "owner_type", "owner_id", "mime", "size_bytes", "sha256", "filename", "storage_key",
        "width", "height", "alt_text", "created_at", "updated_at"}},
      {"entity_link", "EntityLink", false, true,
       {"id", "user_id", "from_type", "from_id", "to_type", "to_id", "relation_type", "role", "label", "created_at"}},
      {"note_entity", "NoteEntity", false, true, {"id", "note_id", "user_id", "entity_type", "entity_id", "created_at"}},
  };
  return k;
}

const KindDef* find_kind(std::string_view kind) {
  for (const auto& k : kinds())
    if (kind == k.kind) return &k;
  return nullptr;
}

enum class ColClass { text, boolean, int_or_null, int_default_zero };

ColClass column_class(std::string_view kind, std::string_view col) {
  if (kind == "reminder" && (col == "dispatched" || col == "dismissed")) return ColClass::boolean;
  if (kind == "event" && col == "reminder_lead_minutes") return ColClass::int_or_null;
  if (kind == "action" && col == "priority") return ColClass::int_default_zero;
  return ColClass::text;
}

// Tables whose rows carry a local "updated_at" (Interaction and Reminder gained one in an upgrade):
// a row changed locally after the pass began reading is newer than anything the pull brings.
bool table_has_updated_at(std::string_view kind) {
  return kind == "contact" || kind == "project" || kind == "setting" || kind == "note" || kind == "event" ||
         kind == "action" || kind == "media" || kind == "interaction" || kind == "reminder";
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string q(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The updated_at each pulled change left in its row, for rows whose time is later than the
// reading instant of the pass that wrote it (see unchanged_locally).
const char* const kStampTable =
    "CREATE TABLE IF NOT EXISTS \"SyncPulledStamp\" (\n"
    "  \"tbl\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL,\n"
    "  \"updated_at\" TEXT NOT NULL,\n"
    "  PRIMARY KEY (\"tbl\", \"row_id\")\n"
    ") WITHOUT ROWID;";

}  // namespace

const std::vector<std::string> SYNC_KINDS = [] {
  std::vector<std::string> v;
  for (const auto& k : kinds()) v.emplace_back(k.kind);
  return v;
}();

std::optional<std::string> sync_table_name(std::string_view kind) {
  if (kind == "entity_links") return std::string("EntityLink");
  if (const KindDef* k = find_kind(kind)) return std::string(k->table);
  return std::nullopt;
}

std::vector<std::string> sync_columns(std::string_view kind) {
  if (const KindDef* k = find_kind(kind)) return k->columns;
  return {};
}

bool is_incremental_kind(std::string_view kind) {
  const KindDef* k = find_kind(kind);
  return k && k->incremental;
}

bool is_link_kind(std::string_view kind) {
  const KindDef* k = find_kind(kind);
  return k && k->link;
}

std::vector<std::string> quote_columns(const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(q(c));
  return out;
}

// ---------------------------------------------------------------- results and conflicts

void write_json(JsonWriter& w, const CloudSyncResult& r) {
  w.begin_object();
  w.field("pushed", static_cast<int64_t>(r.pushed));
  w.field("pulled", static_cast<int64_t>(r.pulled));
  w.field("conflicts", static_cast<int64_t>(r.conflicts));
  w.key("conflict_details");
  w.begin_array();
  for (const auto& c : r.conflict_details) {
    w.begin_object();
    w.field("kind", c.kind);
    w.field("row_id", c.row_id);
    w.field("reason", c.reason);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string serialize_cloud_sync_result(const CloudSyncResult& r) {
  JsonWriter w;
  write_json(w, r);
  return w.take();
}

Status record_conflict(sql::Connection& conn, const cloud::Conflict& c) {
  LUMARET_TRY(conn.exec(
      "CREATE TABLE IF NOT EXISTS \"SyncConflicts\" (\n"
      "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  \"kind\" TEXT NOT NULL,\n"
      "  \"row_id\" TEXT NOT NULL DEFAULT '',\n"
      "  \"reason\" TEXT NOT NULL,\n"
      "  \"created_at\" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))\n"
      ");\n"
      "CREATE INDEX IF NOT EXISTS \"SyncConflicts_created_at_idx\" ON \"SyncConflicts\"(\"created_at\" DESC);"));
  LUMARET_TRY(conn.execute("INSERT INTO \"SyncConflicts\" (\"kind\", \"row_id\", \"reason\") VALUES (?1, ?2, ?3)", c.kind,
                           c.row_id, c.reason));
  return conn.execute(
      "DELETE FROM \"SyncConflicts\" WHERE \"id\" NOT IN (SELECT \"id\" FROM \"SyncConflicts\" ORDER BY \"created_at\" "
      "DESC LIMIT 500)");
}

std::string conflict_log_line(const cloud::Conflict& c) {
  return "[sync] conflict kind=" + clip_quoted(c.kind) + " row_id=" + clip_quoted(c.row_id) + " reason=" + clip_quoted(c.reason);
}

std::string conflicts_to_json(const std::vector<cloud::Conflict>& list) {
  JsonWriter w;
  w.begin_array();
  for (const auto& c : list) {
    w.begin_object();
    w.field("kind", c.kind);
    w.field("reason", c.reason);
    w.field("row_id", c.row_id);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// ---------------------------------------------------------------- push

json push_row_to_json(std::string_view kind, const std::vector<std::string>& columns, const sql::Statement& st) {
  json obj = json::object();
  for (size_t i = 0; i < columns.size(); ++i) {
    int col = static_cast<int>(i);
    int type = st.column_type(col);
    switch (column_class(kind, columns[i])) {
      case ColClass::boolean:
        if (type == SQLITE_INTEGER) obj[columns[i]] = st.int64(col) != 0;
        break;
      case ColClass::int_or_null:
      case ColClass::int_default_zero:
        if (type == SQLITE_INTEGER) obj[columns[i]] = st.int64(col);
        break;
      case ColClass::text:
        if (type == SQLITE_TEXT) {
          std::string v = st.text(col);
          if (utf8::valid(v)) obj[columns[i]] = std::move(v);
        }
        break;
    }
  }
  return obj;
}

void prepare_push_rows(std::vector<json>& rows, std::string_view kind, const std::string& cloud_user_id) {
  bool link = is_link_kind(kind);
  for (auto& r : rows) {
    r["user_id"] = cloud_user_id;
    if (link && !r.contains("id")) r["id"] = new_uuid();
  }
}

void filter_push_media_rows(std::vector<json>& rows) {
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const json& r) {
                              auto it = r.find("kind");
                              return it != r.end() && it->is_string() && it->get<std::string>() == "avatar" &&
                                     !r.contains("deleted_at");
                            }),
             rows.end());
}

Result<int64_t> push_changes(sql::Connection& conn, const std::string& server_url, const std::string& access_token,
                             const std::string& cloud_user_id, const std::string& device_id, CloudSyncResult& result,
                             const std::string& read_started) {
  LUMARET_ASSIGN(auto stored, config_get(conn, "last_pushed_at"));
  const std::string cursor = stored.value_or("");
  // A kind that could not be read in full holds the cursor back: its unsent rows must come again.
  bool read_failed = false;
  std::vector<std::pair<std::string, std::vector<json>>> batches;

  // A row exactly as a pull wrote it holds the server's own version: sending it back would only
  // echo it, pass after pass while its time lies ahead of the cursor.
  LUMARET_ASSIGN(int64_t stamps, conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                                "'SyncPulledStamp'"));
  for (const auto& k : kinds()) {
    std::string sql = "SELECT " + join(quote_columns(k.columns), ", ") + " FROM " + q(k.table) + " WHERE \"user_id\" = ?1";
    if (k.incremental) sql += " AND \"updated_at\" > ?2";
    if (k.incremental && stamps)
      sql += " AND NOT EXISTS (SELECT 1 FROM \"SyncPulledStamp\" WHERE \"SyncPulledStamp\".\"tbl\" = ?3 AND "
             "\"SyncPulledStamp\".\"row_id\" = " + q(k.table) + ".\"id\" AND \"SyncPulledStamp\".\"updated_at\" = " +
             q(k.table) + ".\"updated_at\")";
    auto st = conn.prepare(sql);
    if (!st.ok()) {
      err_line(std::string("[sync] push: prepare ") + k.kind + " failed: " + st.error_text());
      read_failed = true;
      continue;
    }
    st->bind(1, kLocalUserId);
    if (k.incremental) st->bind(2, cursor);
    if (k.incremental && stamps) st->bind(3, std::string(k.table));
    std::vector<json> rows;
    bool first = true;
    for (;;) {
      auto more = st->step();
      if (!more.ok()) {
        if (first) err_line(std::string("[sync] push: query ") + k.kind + " failed: " + more.error_text());
        read_failed = true;
        break;
      }
      first = false;
      if (!*more) break;
      rows.push_back(push_row_to_json(k.kind, k.columns, *st));
    }
    prepare_push_rows(rows, k.kind, cloud_user_id);
    if (std::string_view(k.kind) == "media") filter_push_media_rows(rows);
    if (!rows.empty()) batches.emplace_back(k.kind, std::move(rows));
  }

  // Every row changed up to the instant reading began has now been read; once all of them have
  // been sent without a conflict, that instant is the cursor. Rows the pull writes carry earlier
  // times, so they are not sent back to the server on the next pass.
  auto advance = [&](uint64_t conflicts) -> Status {
    if (read_failed || conflicts > 0 || read_started.empty() || read_started <= cursor) return ok_status();
    return config_set(conn, "last_pushed_at", read_started);
  };
  if (batches.empty()) {
    LUMARET_TRY(advance(0));
    return int64_t{0};
  }

  uint64_t conflicts = 0;
  int64_t last_revision = 0;
  for (auto& [kind, rows] : batches) {
    for (size_t start = 0; start < rows.size(); start += kPushBatch) {
      size_t end = std::min(rows.size(), start + kPushBatch);
      cloud::PushReq req;
      req.device_id = device_id;
      req.entities.push_back(cloud::PushEntity{kind, std::vector<json>(rows.begin() + start, rows.begin() + end)});
      LUMARET_ASSIGN(auto resp, cloud::push_batch(server_url, access_token, req));
      result.pushed += resp.accepted.size();
      result.conflicts += resp.conflicts.size();
      conflicts += resp.conflicts.size();
      for (const auto& c : resp.conflicts) {
        err_line(conflict_log_line(c));
        result.conflict_details.push_back(c);
        (void)record_conflict(conn, c);
      }
      last_revision = resp.server_revision;
    }
    rows.clear();
    rows.shrink_to_fit();
  }

  // Never past the instant reading began: a row stamped later (a peer's clock ahead, or a change
  // made while the pass ran) is still after the cursor and goes with the next push.
  LUMARET_TRY(advance(conflicts));
  return last_revision;
}

// ---------------------------------------------------------------- pull

namespace {

void bind_change_value(sql::Statement& st, int idx, std::string_view kind, const std::string& col, const json& data,
                       const std::string& local_user) {
  if (col == "user_id") {
    st.bind(idx, local_user);
    return;
  }
  auto it = data.find(col);
  const json* v = it == data.end() ? nullptr : &*it;
  auto fits_i64 = [](const json* x) {
    return x && (x->is_number_integer() && (!x->is_number_unsigned() || x->get<uint64_t>() <= INT64_MAX));
  };
  switch (column_class(kind, col)) {
    case ColClass::boolean:
      st.bind(idx, static_cast<int64_t>(v && v->is_boolean() && v->get<bool>() ? 1 : 0));
      return;
    case ColClass::int_or_null:
      if (fits_i64(v)) st.bind(idx, v->get<int64_t>());
      else st.bind(idx, sql::Null{});
      return;
    case ColClass::int_default_zero:
      st.bind(idx, fits_i64(v) ? v->get<int64_t>() : int64_t{0});
      return;
    case ColClass::text:
      // A medium's size is never pushed (it holds an integer), yet the column takes no NULL: a row
      // from another device without it gets the column's own default.
      if ((!v || v->is_null()) && kind == "media" && col == "size_bytes") st.bind(idx, int64_t{0});
      else if (!v || v->is_null()) st.bind(idx, sql::Null{});
      else if (v->is_string()) st.bind(idx, v->get_ref<const std::string&>());
      else st.bind(idx, v->dump());
      return;
  }
}

Status delete_junction_row(sql::Connection& conn, const std::string& table, const cloud::ChangeRow& row,
                           const std::string& local_user, const char* first, const char* second) {
  if (!row.data || !row.data->is_object()) {
    err_line("[sync] " + table + " DELETE without data (row_id=" + row.row_id +
             "); server trigger must capture OLD on DELETE for this to resolve");
    return ok_status();
  }
  auto key = [&](const char* name) -> std::optional<std::string> {
    auto it = row.data->find(name);
    if (it == row.data->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  auto a = key(first), b = key(second);
  if (!a || !b) {
    err_line("[sync] " + table + " DELETE missing composite key (row_id=" + row.row_id + ", missing " + first + " or " +
             second + "); skipping");
    return ok_status();
  }
  return conn.execute("DELETE FROM " + q(table) + " WHERE \"user_id\" = ?1 AND " + q(first) + " = ?2 AND " + q(second) +
                          " = ?3",
                      local_user, *a, *b);
}

// The guard of a pulled change: the row may take it unless the user changed it on this device since
// the pass began reading. Its updated_at then is no later than that instant, or is exactly the one a
// pull wrote into it (SyncPulledStamp): a row the pull inserted a moment before carries the
// server's time, which may be later than the instant, and is still the pass's own write.
// ?{rs} is the reading instant, ?{tbl} the table's name.
std::string unchanged_locally(const std::string& table, int rs, int tbl) {
  const std::string col = q(table) + ".\"updated_at\"";
  return "(" + col + " IS NULL OR " + col + " <= ?" + std::to_string(rs) +
         " OR EXISTS (SELECT 1 FROM \"SyncPulledStamp\" WHERE \"SyncPulledStamp\".\"tbl\" = ?" + std::to_string(tbl) +
         " AND \"SyncPulledStamp\".\"row_id\" = " + q(table) + ".\"id\" AND \"SyncPulledStamp\".\"updated_at\" = " + col +
         "))";
}

// Remembers the updated_at a pulled change left in a row, when it is later than the reading
// instant (an earlier one passes the guard anyway).
Status stamp_pulled_row(sql::Connection& conn, const std::string& table, const std::string& id,
                        const std::string& read_started) {
  LUMARET_ASSIGN(auto st, conn.cached("INSERT OR REPLACE INTO \"SyncPulledStamp\" (\"tbl\", \"row_id\", \"updated_at\") "
                                      "SELECT ?1, \"id\", \"updated_at\" FROM " + q(table) +
                                      " WHERE \"id\" = ?2 AND \"updated_at\" > ?3"));
  st->bind(1, table).bind(2, id).bind(3, read_started);
  return st->run();
}

// Each device gives a setting an id of its own, while a user has one row per key: the pulled row
// takes the place of a local row of the same key under another id (unless that row changed during
// the pass), instead of failing on the key's uniqueness for good.
Status replace_setting_by_key(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& local_user,
                              const std::optional<std::string>& keep_changed_after) {
  auto key = row.data->find("key");
  if (key == row.data->end() || !key->is_string()) return ok_status();
  auto id = row.data->find("id");
  std::string row_id = id != row.data->end() && id->is_string() ? id->get<std::string>() : row.row_id;
  std::string sql = "DELETE FROM \"Setting\" WHERE \"user_id\" = ?1 AND \"key\" = ?2 AND \"id\" <> ?3";
  if (keep_changed_after) sql += " AND " + unchanged_locally("Setting", 4, 5);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, local_user).bind(2, key->get_ref<const std::string&>()).bind(3, row_id);
  if (keep_changed_after) st->bind(4, *keep_changed_after).bind(5, std::string("Setting"));
  return st->run();
}

// The text a column of a pulled row is stored as (bind_change_value's text rule); nullopt for NULL.
std::optional<std::string> pulled_text(const json& data, const char* col) {
  auto it = data.find(col);
  if (it == data.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// A media row names its file by storage_key and, for avatars, by filename: both become paths below
// the data folder, so a row whose value would lead anywhere but into the media area is refused
// whole. An empty or missing value names no file.
Status check_media_paths(const json& data) {
  for (const char* col : {"storage_key", "filename"}) {
    auto v = pulled_text(data, col);
    if (v && !v->empty() && !is_safe_media_key(*v)) return make_error(std::string("unsafe ") + col + ": " + clip_quoted(*v));
  }
  return ok_status();
}

}  // namespace

bool is_permanent_apply_error(const std::string& text) {
  return text.rfind("unknown entity kind: ", 0) == 0 || text.rfind("unknown op: ", 0) == 0 ||
         text.rfind("no data for ", 0) == 0 || text == "data is not an object" ||
         text.rfind("unsafe storage_key: ", 0) == 0 || text.rfind("unsafe filename: ", 0) == 0;
}

Result<Applied> apply_change_row(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& local_user,
                                 const std::optional<std::string>& keep_changed_after) {
  const std::string kind = row.kind == "entity_links" ? std::string("entity_link") : row.kind;
  auto table_opt = sync_table_name(kind);
  if (!table_opt) return make_error("unknown entity kind: " + clip_quoted(row.kind));
  const std::string table = *table_opt;
  const bool guard = keep_changed_after.has_value() && table_has_updated_at(kind);

  if (row.op == "INSERT" || row.op == "UPDATE") {
    if (!row.data) return make_error("no data for " + clip_quoted(row.kind) + " " + clip_quoted(row.op));
    if (!row.data->is_object()) return make_error("data is not an object");
    if (kind == "media") LUMARET_TRY(check_media_paths(*row.data));
    const auto cols = sync_columns(kind);
    std::vector<std::string> marks;
    for (size_t i = 1; i <= cols.size(); ++i) marks.push_back("?" + std::to_string(i));
    bool has_id = std::find(cols.begin(), cols.end(), "id") != cols.end();
    std::string sql;
    if (has_id) {
      std::vector<std::string> sets;
      for (const auto& c : cols)
        if (c != "id") sets.push_back(q(c) + " = excluded." + q(c));
      sql = "INSERT INTO " + q(table) + " (" + join(quote_columns(cols), ", ") + ") VALUES (" + join(marks, ", ") +
            ") ON CONFLICT(\"id\") DO UPDATE SET " + join(sets, ", ");
      if (guard) sql += " WHERE " + unchanged_locally(table, static_cast<int>(cols.size() + 1), static_cast<int>(cols.size() + 2));
    } else {
      sql = "INSERT OR REPLACE INTO " + q(table) + " (" + join(quote_columns(cols), ", ") + ") VALUES (" +
            join(marks, ", ") + ")";
    }
    if (kind == "setting") LUMARET_TRY(replace_setting_by_key(conn, row, local_user, keep_changed_after));
    LUMARET_ASSIGN(auto st, conn.cached(sql));
    std::string id = row.row_id;
    for (size_t i = 0; i < cols.size(); ++i) {
      int idx = static_cast<int>(i + 1);
      if (cols[i] == "id") {
        // A row without its id takes the change's: a NULL key would be a row nothing can reach.
        auto it = row.data->find("id");
        if (it == row.data->end() || it->is_null()) {
          st->bind(idx, row.row_id);
          continue;
        }
        id = it->is_string() ? it->get<std::string>() : it->dump();
      }
      bind_change_value(*st, idx, kind, cols[i], *row.data, local_user);
    }
    if (guard) st->bind(static_cast<int>(cols.size() + 1), *keep_changed_after).bind(static_cast<int>(cols.size() + 2), table);
    LUMARET_TRY(st->run());
    if (!has_id || !guard) return Applied::yes;
    if (conn.changes() == 0) return Applied::kept_local;
    if (auto at = pulled_text(*row.data, "updated_at"); at && *at > *keep_changed_after)
      LUMARET_TRY(stamp_pulled_row(conn, table, id, *keep_changed_after));
    return Applied::yes;
  }

  if (row.op != "DELETE") return make_error("unknown op: " + clip_quoted(row.op));

  if (kind == "contact_tag") {
    LUMARET_TRY(delete_junction_row(conn, table, row, local_user, "contact_id", "tag_id"));
    return Applied::yes;
  }
  if (kind == "project_contact") {
    LUMARET_TRY(delete_junction_row(conn, table, row, local_user, "project_id", "contact_id"));
    return Applied::yes;
  }
  if (kind == "entity_link" || kind == "note_entity") {
    LUMARET_TRY(conn.execute("DELETE FROM " + q(table) + " WHERE \"id\" = ?1 AND \"user_id\" = ?2", row.row_id, local_user));
    return Applied::yes;
  }
  const std::string keep = guard ? " AND " + unchanged_locally(table, 4, 5) : "";
  if (kind == "setting") {
    // Settings have no deletion mark: the row goes.
    std::string sql = "DELETE FROM \"Setting\" WHERE \"id\" = ?2 AND \"user_id\" = ?3" + keep;
    LUMARET_ASSIGN(auto st, conn.cached(sql));
    st->bind(2, row.row_id).bind(3, local_user);
    if (guard) st->bind(4, *keep_changed_after).bind(5, table);
    LUMARET_TRY(st->run());
    return Applied::yes;
  }
  // Within a pass the deletion is dated at the instant the pass began reading: the row is then not
  // sent back by the next push, and later pages of the same pass may still change it.
  std::string now = keep_changed_after ? *keep_changed_after : clock::now_text();
  std::string sets = table_has_updated_at(kind) ? "\"deleted_at\" = ?1, \"updated_at\" = ?1" : "\"deleted_at\" = ?1";
  std::string sql = "UPDATE " + q(table) + " SET " + sets +
                    " WHERE \"id\" = ?2 AND \"user_id\" = ?3 AND \"deleted_at\" IS NULL" + keep;
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, now).bind(2, row.row_id).bind(3, local_user);
  if (guard) st->bind(4, *keep_changed_after).bind(5, table);
  LUMARET_TRY(st->run());
  return Applied::yes;
}

namespace {

// Pulled changes that failed for a reason a later change may mend (a link before its tag), kept
// between passes in a table of their own until they apply or are given up.
struct Pending {
  cloud::ChangeRow row;
  int64_t attempts = 0;
  // The reading instant of the pass that first pulled it: a row changed locally after that is
  // newer than this change, however many passes later it applies.
  std::optional<std::string> guard;
};

const char* const kRetryTable =
    "CREATE TABLE IF NOT EXISTS \"SyncPullRetry\" (\n"
    "  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  \"kind\" TEXT NOT NULL,\n"
    "  \"op\" TEXT NOT NULL,\n"
    "  \"row_id\" TEXT NOT NULL,\n"
    "  \"data\" TEXT,\n"
    "  \"attempts\" INTEGER NOT NULL DEFAULT 0,\n"
    "  \"guard\" TEXT\n"
    ");";

Result<std::vector<Pending>> load_pending(sql::Connection& conn) {
  LUMARET_ASSIGN(int64_t exists,
                 conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'SyncPullRetry'"));
  std::vector<Pending> out;
  if (!exists) return out;
  LUMARET_ASSIGN(auto st, conn.prepare("SELECT \"kind\", \"op\", \"row_id\", \"data\", \"attempts\", \"guard\" FROM \"SyncPullRetry\" ORDER BY \"id\""));
  for (;;) {
    LUMARET_ASSIGN(bool more, st.step());
    if (!more) break;
    Pending p;
    p.row.kind = st.text(0);
    p.row.op = st.text(1);
    p.row.row_id = st.text(2);
    if (!st.is_null(3)) {
      auto d = cloud::parse_strict_json(st.text(3));
      if (d.ok()) p.row.data = *d;
    }
    p.attempts = st.int64(4);
    p.guard = st.opt_text(5);
    out.push_back(std::move(p));
  }
  return out;
}

Status save_pending(sql::Connection& conn, const std::vector<Pending>& list) {
  LUMARET_TRY(conn.exec(kRetryTable));
  LUMARET_TRY(conn.execute("DELETE FROM \"SyncPullRetry\""));
  for (const auto& p : list) {
    std::optional<std::string> data;
    if (p.row.data) data = p.row.data->dump();
    LUMARET_TRY(conn.execute(
        "INSERT INTO \"SyncPullRetry\" (\"kind\", \"op\", \"row_id\", \"data\", \"attempts\", \"guard\") VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6)",
        p.row.kind, p.row.op, p.row.row_id, data, p.attempts, p.guard));
  }
  return ok_status();
}

bool same_target(const cloud::ChangeRow& a, const cloud::ChangeRow& b) {
  auto norm = [](const std::string& k) { return k == "entity_links" ? std::string("entity_link") : k; };
  return a.row_id == b.row_id && norm(a.kind) == norm(b.kind);
}

}  // namespace

Status pull_changes(sql::Connection& conn, const std::string& server_url, const std::string& access_token,
                    CloudSyncResult& result, const std::optional<std::string>& read_started) {
  LUMARET_ASSIGN(int64_t since, read_last_pulled_revision(conn));
  auto loaded = load_pending(conn);
  std::vector<Pending> pending = loaded.ok() ? std::move(loaded).value() : std::vector<Pending>{};
  if (read_started) LUMARET_TRY(conn.exec(kStampTable));
  bool first_page = true;

  for (;;) {
    LUMARET_ASSIGN(auto page, cloud::pull_page(server_url, access_token, since, kPullLimit));
    // A cursor taken back would pull the whole history again; a page that does not move while
    // promising more would loop for ever.
    if (page.latest_revision < since)
      return make_error("pull went back from revision " + std::to_string(since) + " to " +
                        std::to_string(page.latest_revision));
    if (page.has_more && page.latest_revision <= since)
      return make_error("pull did not advance past revision " + std::to_string(since));

    LUMARET_TRY(conn.exec("BEGIN DEFERRED"));
    bool pending_changed = false;
    bool any_applied = false;
    for (const auto& row : page.rows) {
      // A newer change of the same row replaces whatever older one was waiting.
      size_t before = pending.size();
      pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Pending& p) { return same_target(p.row, row); }),
                    pending.end());
      pending_changed |= pending.size() != before;
      auto r = apply_change_row(conn, row, kLocalUserId, read_started);
      if (r.ok()) {
        if (*r == Applied::yes) {
          ++result.pulled;
          any_applied = true;
        }
        continue;
      }
      err_line("[sync] apply " + clip_quoted(row.kind) + " " + clip_quoted(row.row_id) + " failed: " + r.error_text());
      if (!is_permanent_apply_error(r.error_text())) {
        pending.push_back(Pending{row, 0, read_started});
        pending_changed = true;
      }
    }
    // What failed earlier may apply now that this page brought what it pointed at.
    if (!pending.empty() && (any_applied || first_page)) {
      std::vector<Pending> still;
      for (auto& p : pending) {
        auto r = apply_change_row(conn, p.row, kLocalUserId, p.guard);
        if (r.ok()) {
          if (*r == Applied::yes) ++result.pulled;
          pending_changed = true;
        } else {
          still.push_back(std::move(p));
        }
      }
      pending = std::move(still);
    }
    Status saved = pending_changed ? save_pending(conn, pending) : ok_status();
    Status committed = saved.ok() ? conn.exec("COMMIT") : saved;
    if (!committed.ok()) {
      if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
      return committed.error();
    }
    LUMARET_TRY(config_set(conn, "last_pulled_revision", std::to_string(page.latest_revision)));
    since = page.latest_revision;
    first_page = false;
    if (!page.has_more) break;
  }

  if (!pending.empty()) {
    std::vector<Pending> keep;
    for (auto& p : pending) {
      if (++p.attempts >= kMaxRetryPasses) {
        err_line("[sync] apply " + clip_quoted(p.row.kind) + " " + clip_quoted(p.row.row_id) + " given up after " +
                 std::to_string(p.attempts) + " passes");
        continue;
      }
      keep.push_back(std::move(p));
    }
    (void)save_pending(conn, keep);
    pending = std::move(keep);
  }
  if (read_started) {
    // A stamp at or before the reading instant of every pass still to come (and of every change
    // still waiting) says nothing the plain comparison does not.
    std::string oldest = *read_started;
    for (const auto& p : pending)
      if (p.guard && *p.guard < oldest) oldest = *p.guard;
    (void)conn.execute("DELETE FROM \"SyncPulledStamp\" WHERE \"updated_at\" <= ?1", oldest);
  }

  backfill_avatars(conn, server_url, access_token);
  return ok_status();
}

// ---------------------------------------------------------------- avatar backfill

void backfill_avatars(sql::Connection& conn, const std::string& server_url, const std::string& access_token) {
  auto st = conn.prepare(
      "SELECT id, storage_key FROM \"Media\" WHERE kind='avatar' AND deleted_at IS NULL AND storage_key IS NOT NULL "
      "AND storage_key != ''");
  if (!st.ok()) {
    err_line("[sync] avatar backfill prepare failed: " + st.error_text());
    return;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  bool first = true;
  for (;;) {
    auto more = st->step();
    if (!more.ok()) {
      if (first) {
        err_line("[sync] avatar backfill query failed: " + more.error_text());
        return;
      }
      break;
    }
    first = false;
    if (!*more) break;
    if (st->column_type(0) != SQLITE_TEXT || st->column_type(1) != SQLITE_TEXT) continue;
    pairs.emplace_back(st->text(0), st->text(1));
  }
  st->reset();
  if (pairs.empty()) return;

  fs::path root = app_data_folder();
  make_private_dir(root);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    err_line("[sync] avatar backfill: data_dir: create " + root.string() + ": " +
             (ec ? ec.message() : std::string("not a directory")));
    return;
  }
  int fetched = 0;
  for (const auto& [id, key] : pairs) {
    // Only keys of the media area, and only where nothing lies yet (a link on the way counts as
    // something: it is never followed).
    if (!is_safe_media_key(key) || media_entry_state(root, key) != ENOENT) continue;
    auto bytes = cloud::fetch_media_blob(server_url, access_token, id);
    if (!bytes.ok()) {
      err_line("[sync] avatar download " + clip_quoted(id) + " failed: " + bytes.error_text());
      continue;
    }
    MediaWrite w = write_media_file(root, key, *bytes);
    if (w.err) {
      undo_media_write(root, key, w);
      err_line(std::string("[sync] avatar ") + (w.in_folder ? "mkdir " : "write ") + clip_quoted((root / key).string()) + ": " +
               os_error_text(w.err));
      continue;
    }
    ++fetched;
    err_line("[sync] avatar bytes downloaded: " + clip_quoted(key));
  }
  if (fetched > 0) err_line("[sync] avatar backfill: " + std::to_string(fetched) + " file(s) fetched");
}

// ---------------------------------------------------------------- pass, login, link

void prepare_sync_connection(sql::Connection& conn) {
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
  // The link's tokens live in SyncState: a token replaced by a refresh or deleted by a logout is
  // overwritten with zeros where it lay, not merely marked free.
  (void)conn.exec("PRAGMA secure_delete=ON;");
}

std::mutex& pass_lock(sql::Connection& conn) {
  static std::mutex map_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  std::string key = name ? name : "";
  if (!key.empty()) {
    std::error_code ec;
    auto canon = fs::weakly_canonical(key, ec);
    if (!ec) key = canon.string();
  }
  std::lock_guard lk(map_mu);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Result<std::string> ensure_access_token(sql::Connection& conn) {
  LUMARET_ASSIGN(auto url, config_get(conn, "server_url"));
  if (!url) return make_error("no server_url configured");
  LUMARET_ASSIGN(auto access, config_get(conn, "access_token"));
  if (!access) return make_error("no access_token");
  LUMARET_ASSIGN(auto refresh, config_get(conn, "refresh_token"));
  if (!refresh) return make_error("no refresh_token");
  if (cloud::fetch_manifest(*url, *access).ok()) return *access;
  LUMARET_ASSIGN(auto fresh, cloud::refresh_tokens(*url, *refresh));
  LUMARET_TRY(config_set(conn, "access_token", fresh.access_token));
  if (fresh.refresh_token) LUMARET_TRY(config_set(conn, "refresh_token", *fresh.refresh_token));
  return fresh.access_token;
}

namespace {

constexpr std::chrono::seconds kReadMargin{2};

Result<CloudSyncResult> sync_once_locked(sql::Connection& conn) {
  prepare_sync_connection(conn);
  LUMARET_ASSIGN(bool linked, is_linked(conn));
  if (!linked) return make_error("not linked to a cloud account");
  LUMARET_ASSIGN(auto url_opt, config_get(conn, "server_url"));
  std::string server_url = url_opt.value_or("");
  LUMARET_ASSIGN(std::string token, ensure_access_token(conn));
  LUMARET_ASSIGN(auto user, config_get(conn, "user_id"));
  LUMARET_ASSIGN(auto device, config_get(conn, "device_id"));
  CloudSyncResult result;
  // A local write is stamped a moment before it commits: a row stamped just before reading began
  // may still be invisible to the reads, so the pass dates its reading a little earlier than now.
  std::string read_started = clock::format_utc(clock::now() - kReadMargin);
  LUMARET_ASSIGN(int64_t last_push, push_changes(conn, server_url, token, user.value_or(""), device.value_or(""), result,
                                                 read_started));
  LUMARET_TRY(pull_changes(conn, server_url, token, result, read_started));
  if (last_push > 0) LUMARET_TRY(config_set(conn, "last_pushed_revision", std::to_string(last_push)));
  return result;
}

// The pull's own bookkeeping: the changes waiting for another try and the stamps of its writes.
Status clear_pull_state(sql::Connection& conn) {
  for (const char* table : {"SyncPullRetry", "SyncPulledStamp"}) {
    LUMARET_ASSIGN(int64_t exists,
                   conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", std::string(table)));
    if (exists) LUMARET_TRY(conn.execute("DELETE FROM " + q(table)));
  }
  return ok_status();
}

}  // namespace

Result<CloudSyncResult> sync_once(sql::Connection& conn) {
  std::lock_guard lk(pass_lock(conn));
  return sync_once_locked(conn);
}

Result<CloudSyncResult> sync_now(sql::Connection& conn) { return sync_once(conn); }

Result<CloudSyncResult> login_and_first_sync(sql::Connection& conn, const std::string& server_url,
                                             const std::string& email, const std::string& password) {
  std::lock_guard lk(pass_lock(conn));
  prepare_sync_connection(conn);
  LUMARET_ASSIGN(auto resp, cloud::login(server_url, email, password));
  const std::pair<const char*, std::string> keys[] = {
      {"server_url", cloud::trim_base(server_url)}, {"access_token", resp.access_token},
      {"refresh_token", resp.refresh_token},        {"device_id", resp.device_id},
      {"user_id", resp.user_id},                    {"user_email", email},
      {"last_pulled_revision", "0"}};
  for (const auto& [k, v] : keys) LUMARET_TRY(config_set(conn, k, v));
  // The pull starts over from the beginning: changes waiting from an earlier link come again.
  (void)clear_pull_state(conn);
  return sync_once_locked(conn);
}

Status repair_repush(sql::Connection& conn) {
  std::lock_guard lk(pass_lock(conn));
  return config_set(conn, "last_pushed_at", "");
}

Status logout(sql::Connection& conn) {
  std::lock_guard lk(pass_lock(conn));
  prepare_sync_connection(conn);
  LUMARET_TRY(config_clear(conn));
  LUMARET_TRY(clear_pull_state(conn));
  // Earlier versions of the page that held the tokens still lie in the write-ahead log: merge it
  // into the database (where that page is now zeros) and cut it to nothing. Readers on other
  // connections are waited for up to the busy time-out; a log still in use is merged later.
  int log = 0, merged = 0;
  int rc = sqlite3_wal_checkpoint_v2(conn.raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &merged);
  if (rc != SQLITE_OK) err_line(std::string("[sync] logout: write-ahead log not merged: ") + sqlite3_errmsg(conn.raw()));
  return ok_status();
}

// ---------------------------------------------------------------- periodic thread

void periodic_sync_loop(const fs::path& db_path, std::chrono::seconds interval, std::chrono::seconds catchup_wait,
                        PeriodicControl* control) {
  auto opened = open_sync_database_at(db_path);
  if (!opened.ok()) {
    err_line("[sync] periodic: open db: " + opened.error_text());
    return;
  }
  sql::Connection conn = std::move(opened).value();
  (void)conn.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
  prepare_sync_connection(conn);

  auto sleep_for = [&](std::chrono::seconds d) {
    if (!control) {
      std::this_thread::sleep_for(d);
      return true;
    }
    std::unique_lock lk(control->mu);
    return !control->cv.wait_for(lk, d, [&] { return control->stop; });
  };
  auto stopped = [&] {
    if (!control) return false;
    std::lock_guard lk(control->mu);
    return control->stop;
  };

  while (!stopped()) {
    auto linked = is_linked(conn);
    if (!linked.ok() || !*linked) {
      if (!sleep_for(interval)) return;
      continue;
    }
    auto r = sync_once(conn);
    if (control) control->passes.fetch_add(1);
    if (!r.ok()) {
      err_line("[sync] periodic failed: " + r.error_text());
      if (!sleep_for(interval)) return;
      continue;
    }
    err_line("[sync] periodic: pushed=" + std::to_string(r->pushed) + " pulled=" + std::to_string(r->pulled) +
             " conflicts=" + std::to_string(r->conflicts));
    if (!sleep_for(r->pulled > 0 ? catchup_wait : interval)) return;
  }
}

}  // namespace lumaret::sync
