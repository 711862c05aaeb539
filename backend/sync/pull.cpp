// The pull: the server's changes, page by page, each page applied in one transaction; changes that
// failed for a reason a later change may mend wait in a table of their own.
#include <algorithm>

#include "business/media.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/json_reader.h"
#include "files/media_store.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"
#include "sync/media_upload.h"

namespace lumaret::sync {

using json = nlohmann::json;

namespace {

// Tables whose rows carry a local "updated_at" (Interaction and Reminder gained one in an upgrade,
// which never travels): a soft deletion dates it too.
bool table_has_updated_at(std::string_view kind) {
  return kind == "contact" || kind == "project" || kind == "setting" || kind == "note" || kind == "event" ||
         kind == "action" || kind == "media" || kind == "interaction" || kind == "reminder";
}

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
    case ColClass::boolean: st.bind(idx, static_cast<int64_t>(v && v->is_boolean() && v->get<bool>() ? 1 : 0)); return;
    case ColClass::int_or_null:
      if (fits_i64(v)) st.bind(idx, v->get<int64_t>());
      else st.bind(idx, sql::Null{});
      return;
    case ColClass::int_default_zero: st.bind(idx, fits_i64(v) ? v->get<int64_t>() : int64_t{0}); return;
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
  return conn.execute(
      "DELETE FROM " + sql::quoted_name(table) + " WHERE \"user_id\" = ?1 AND " + sql::quoted_name(first) + " = ?2 AND " + sql::quoted_name(second) + " = ?3",
      local_user, *a, *b);
}

// The guard of a pulled deletion, which carries no time of its own: the row may take it unless the
// user changed it on this device since the pass began reading. Its updated_at then is no later than
// that instant, or is exactly the one a pull wrote into it (SyncPulledStamp): a row the pull
// inserted a moment before carries the server's time, which may be later than the instant, and is
// still the pass's own write. ?{rs} is the reading instant, ?{tbl} the table's name.
std::string unchanged_locally(const std::string& table, int rs, int tbl) {
  const std::string col = sql::quoted_name(table) + ".\"updated_at\"";
  return "(" + col + " IS NULL OR " + col + " <= ?" + std::to_string(rs) +
         " OR EXISTS (SELECT 1 FROM \"SyncPulledStamp\" WHERE \"SyncPulledStamp\".\"tbl\" = ?" + std::to_string(tbl) +
         " AND \"SyncPulledStamp\".\"row_id\" = " + sql::quoted_name(table) +
         ".\"id\" AND \"SyncPulledStamp\".\"updated_at\" = " + col + "))";
}

// Remembers the updated_at a pulled change left in a row, when it is later than the reading
// instant (an earlier one passes the guards anyway).
Status stamp_pulled_row(sql::Connection& conn, const std::string& table, const std::string& id,
                        const std::string& read_started) {
  LUMARET_ASSIGN(auto st,
                 conn.cached("INSERT OR REPLACE INTO \"SyncPulledStamp\" (\"tbl\", \"row_id\", \"updated_at\") "
                             "SELECT ?1, \"id\", \"updated_at\" FROM " +
                             sql::quoted_name(table) + " WHERE \"id\" = ?2 AND \"updated_at\" > ?3"));
  st->bind(1, table).bind(2, id).bind(3, read_started);
  return st->run();
}

// The guard of a pulled upsert of a kind whose rows carry their updated_at: the server keeps the
// newest version of a row, so the row takes the pulled version unless its own is newer: a change
// not sent yet that the next push hands to the server, or one the server took after the pulled
// change. A row the push already sent and the server has since replaced by a newer version takes
// that version. ?{at} is the pulled row's updated_at (NULL: the server's version without a time).
std::string not_newer_here(const std::string& table, int at) {
  const std::string col = sql::quoted_name(table) + ".\"updated_at\"";
  const std::string p = "?" + std::to_string(at);
  return "(" + col + " IS NULL OR " + p + " IS NULL OR " + col + " <= " + p + ")";
}

// Each device gives a setting an id of its own, while a user has one row per key: the pulled row
// takes the place of a local row of the same key under another id, instead of failing on the key's
// uniqueness for good, unless that row is newer (then the pulled row is kept out: true).
Result<bool> replace_setting_by_key(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& local_user,
                                    bool guard, const std::optional<std::string>& pulled_at) {
  auto key = row.data->find("key");
  if (key == row.data->end() || !key->is_string()) return false;
  auto id = row.data->find("id");
  std::string row_id = id != row.data->end() && id->is_string() ? id->get<std::string>() : row.row_id;
  const std::string same_key = " FROM \"Setting\" WHERE \"user_id\" = ?1 AND \"key\" = ?2 AND \"id\" <> ?3";
  if (guard) {
    LUMARET_ASSIGN(auto st, conn.cached("SELECT COUNT(*)" + same_key + " AND NOT " + not_newer_here("Setting", 4)));
    st->bind(1, local_user).bind(2, key->get_ref<const std::string&>()).bind(3, row_id).bind(4, pulled_at);
    LUMARET_ASSIGN(bool any, st->step());
    if (any && st->int64(0) > 0) return true;
  }
  LUMARET_TRY(conn.execute("DELETE" + same_key, local_user, key->get_ref<const std::string&>(), row_id));
  return false;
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
    if (v && !v->empty() && !is_safe_media_key(*v))
      return make_error(ErrorKind::invalid_input, std::string("unsafe ") + col + ": " + clip_quoted(*v));
  }
  return ok_status();
}

// A media row travels with its deleted_at (a removal) besides the kind's columns: a pulled removal
// marks the row removed, and a live row newer than the local one brings a row deleted here back.
const char* const kMediaDeletedAt =
    "\"deleted_at\" = CASE WHEN excluded.\"deleted_at\" IS NOT NULL THEN COALESCE(\"Media\".\"deleted_at\", "
    "excluded.\"deleted_at\") WHEN \"Media\".\"updated_at\" IS NULL OR \"Media\".\"updated_at\" < "
    "excluded.\"updated_at\" THEN NULL ELSE \"Media\".\"deleted_at\" END";

std::vector<std::string> applied_columns(const std::string& kind) {
  auto cols = sync_columns(kind);
  if (kind == "media") cols.push_back("deleted_at");
  return cols;
}

// After an avatar row is written, the contact keeps one live avatar, the newest; a live row from
// the server also stands for this device's pictures it has already sent, while a picture not sent
// yet keeps its place (its row from the server comes after the pulled one).
Status settle_avatar(sql::Connection& conn, const std::string& user, const std::string& contact,
                     const std::optional<std::string>& live_id) {
  if (live_id) {
    LUMARET_ASSIGN(bool waiting, avatar_waits_to_be_sent(conn, user, contact, *live_id));
    if (waiting)
      LUMARET_TRY(conn.execute("DELETE FROM \"Media\" WHERE \"id\" = ?1 AND \"user_id\" = ?2", *live_id, user));
    else
      LUMARET_TRY(forget_sent_avatars(conn, user, contact, *live_id));
  }
  return media::keep_newest_avatar(conn, user, contact);
}

Status settle_pulled_avatar(sql::Connection& conn, const json& data, const std::string& local_user) {
  auto text = [&](const char* col) { return pulled_text(data, col).value_or(""); };
  if (text("kind") != "avatar" || text("owner_type") != "contact" || text("owner_id").empty()) return ok_status();
  std::optional<std::string> live;
  if (!pulled_text(data, "deleted_at")) live = pulled_text(data, "id");
  return settle_avatar(conn, local_user, text("owner_id"), live);
}

// After a pulled deletion of a media row: the contact of an avatar shows what is left.
Status settle_deleted_avatar(sql::Connection& conn, const std::string& id, const std::string& local_user) {
  LUMARET_ASSIGN(auto st, conn.cached("SELECT \"owner_id\" FROM \"Media\" WHERE \"id\" = ?1 AND \"user_id\" = ?2 AND "
                                      "\"kind\" = 'avatar' AND \"owner_type\" = 'contact'"));
  st->bind(1, id).bind(2, local_user);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row || st->is_null(0)) return ok_status();
  std::string owner = st->text(0);
  st->reset();
  return settle_avatar(conn, local_user, owner, std::nullopt);
}

// The key of the row a change of a kind sent whole is about: an upsert's from its data (the id
// falls back to the change's, as the upsert binds it), a deletion's from the change's id or, for a
// link without an id, from its data.
std::optional<std::vector<std::string>> changed_row_key(std::string_view kind, const cloud::ChangeRow& row) {
  const bool upsert = row.op == "INSERT" || row.op == "UPDATE";
  if (key_columns(kind).size() > 1) {
    if (!row.data || !row.data->is_object()) return std::nullopt;
    return row_key_values(kind, *row.data);
  }
  std::string id = row.row_id;
  if (upsert && row.data && row.data->is_object()) {
    auto it = row.data->find("id");
    if (it != row.data->end() && !it->is_null()) id = it->is_string() ? it->get<std::string>() : it->dump();
  }
  if (id.empty()) return std::nullopt;
  return std::vector<std::string>{id};
}

// A kind sent whole carries no time of change: the server keeps the version pushed last. The local
// row is kept when this device's version reached the server after the pulled change (a greater
// revision), or when it differs from the version last exchanged: a change not sent yet, which the
// next push makes the server's.
// A change whose revision is unknown (kUnknownRevision: one kept for a retry by an older version) is
// judged by the digest alone.
// The server's revision after this device's push counts its own change too: a change listed at
// that revision or before is at most the echo of what this device sent.
// A removal made here and not sent yet is such a change, whatever the server lists.
Result<bool> local_version_wins(sql::Connection& conn, std::string_view kind, const std::vector<std::string>& key,
                                int64_t revision) {
  LUMARET_ASSIGN(auto removal, find_removal(conn, kind, row_key_text(key)));
  if (removal && !removal->sent) return true;
  LUMARET_ASSIGN(auto version, find_version(conn, kind, row_key_text(key)));
  if (version && revision != kUnknownRevision && version->revision >= revision) return true;
  LUMARET_ASSIGN(auto local, read_local_row(conn, kind, key));
  return local && (!version || row_digest(*local) != version->digest);
}

// A kind whose table has no deleted_at says that a row is removed by sending the row with one.
bool is_removal_row(std::string_view kind, const json& data) {
  if (kind == "media") return false;
  const auto cols = sync_columns(kind);
  if (std::find(cols.begin(), cols.end(), "deleted_at") != cols.end()) return false;
  auto it = data.find("deleted_at");
  return it != data.end() && !it->is_null();
}

// Applies a pulled removal of a link or a setting: the row goes (a setting also under another id
// of the same key), unless a version of it here is newer than the removal's stamp.
Result<Applied> apply_removal_row(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& kind,
                                  const std::string& table, const std::string& local_user,
                                  const std::optional<std::string>& guard) {
  const json& data = *row.data;
  auto stamp = pulled_text(data, "deleted_at");
  if (kind == "setting") {
    auto id = pulled_text(data, "id").value_or(row.row_id);
    auto key = pulled_text(data, "key");
    auto at = pulled_text(data, "updated_at");
    std::string sql = "DELETE FROM \"Setting\" WHERE \"user_id\" = ?1 AND (\"id\" = ?2 OR \"key\" = ?3)";
    if (guard) sql += " AND " + not_newer_here("Setting", 4);
    LUMARET_ASSIGN(auto st, conn.cached(sql));
    st->bind(1, local_user).bind(2, id).bind(3, key);
    if (guard) st->bind(4, at);
    LUMARET_TRY(st->run());
    LUMARET_TRY(note_pulled_removal(conn, kind, id, at ? at : stamp));
    LUMARET_ASSIGN(int64_t left, conn.query_int("SELECT COUNT(*) FROM \"Setting\" WHERE \"user_id\" = ?1 AND "
                                                "(\"id\" = ?2 OR \"key\" = ?3)",
                                                local_user, id, key));
    return left > 0 ? Applied::kept_local : Applied::yes;
  }
  auto key = row_key_values(kind, data);
  if (!key) {
    // Without usable keys the removal names no row.
    err_line("[sync] " + table + " removal without its keys (row_id=" + clip_quoted(row.row_id) + "); skipping");
    return Applied::yes;
  }
  const auto cols = key_columns(kind);
  std::string sql = "DELETE FROM " + sql::quoted_name(table) + " WHERE \"user_id\" = ?1";
  for (size_t i = 0; i < cols.size(); ++i) sql += " AND " + sql::quoted_name(cols[i]) + " = ?" + std::to_string(i + 2);
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, local_user);
  for (size_t i = 0; i < key->size(); ++i) st->bind(static_cast<int>(i + 2), (*key)[i]);
  LUMARET_TRY(st->run());
  LUMARET_TRY(note_pulled_removal(conn, kind, row_key_text(*key), stamp));
  return Applied::yes;
}

// Two devices that add the same link (a participant, a note's link) each give it an id of their
// own, while a device holds one row per meaning. Every device keeps the one with the smaller id:
// a pulled row with a larger id than the local one is kept out and its removal sent, so that the
// server drops it too; a pulled row with a smaller id takes the local one's place, whose removal
// the deletion records. False: the pulled row is kept out.
Result<bool> settle_same_link(sql::Connection& conn, std::string_view kind, const json& data,
                              const std::string& local_user) {
  auto text = [&](const char* col) { return pulled_text(data, col).value_or(""); };
  const std::string id = text("id");
  std::string where;
  std::vector<std::string> values;
  if (kind == "entity_link") {
    where =
        "\"user_id\" = ?1 AND \"from_type\" = ?2 AND \"from_id\" = ?3 AND \"to_type\" = ?4 AND \"to_id\" = ?5 AND "
        "\"relation_type\" = ?6 AND \"id\" <> ?7";
    values = {local_user, text("from_type"), text("from_id"), text("to_type"), text("to_id"), text("relation_type"),
              id};
  } else if (kind == "note_entity") {
    where = "\"note_id\" = ?1 AND \"entity_type\" = ?2 AND \"entity_id\" = ?3 AND \"id\" <> ?4";
    values = {text("note_id"), text("entity_type"), text("entity_id"), id};
  } else {
    return true;
  }
  const std::string table = kind == "entity_link" ? "EntityLink" : "NoteEntity";
  LUMARET_ASSIGN(auto st, conn.cached("SELECT MIN(\"id\") FROM " + sql::quoted_name(table) + " WHERE " + where));
  for (size_t i = 0; i < values.size(); ++i) st->bind(static_cast<int>(i + 1), values[i]);
  LUMARET_ASSIGN(bool row, st->step());
  if (!row || st->is_null(0)) return true;
  if (st->text(0) < id) {
    LUMARET_TRY(record_removal(conn, kind, id, data));
    return false;
  }
  LUMARET_ASSIGN(auto del, conn.cached("DELETE FROM " + sql::quoted_name(table) + " WHERE " + where));
  for (size_t i = 0; i < values.size(); ++i) del->bind(static_cast<int>(i + 1), values[i]);
  LUMARET_TRY(del->run());
  return true;
}

// Applies one change. `guard` (the instant the pass began reading) protects a row of a kind with
// updated_at from an older version and from a deletion while the user changed it during the pass.
Result<Applied> apply_change(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& kind,
                             const std::string& table, const std::string& local_user,
                             const std::optional<std::string>& guard) {
  if (row.op == "INSERT" || row.op == "UPDATE") {
    if (!row.data)
      return make_error(ErrorKind::invalid_input, "no data for " + clip_quoted(row.kind) + " " + clip_quoted(row.op));
    if (!row.data->is_object()) return make_error(ErrorKind::invalid_input, "data is not an object");
    if (kind == "media") LUMARET_TRY(check_media_paths(*row.data));
    const auto cols = applied_columns(kind);
    const auto pulled_at = pulled_text(*row.data, "updated_at");
    if (is_removal_row(kind, *row.data)) return apply_removal_row(conn, row, kind, table, local_user, guard);
    if (guard && is_incremental_kind(kind) && kind != "media") {
      // A removal made here after this version was stamped stands; a version stamped later is the
      // row put back on another device.
      auto id = pulled_text(*row.data, "id").value_or(row.row_id);
      LUMARET_ASSIGN(auto removal, find_removal(conn, kind, id));
      if (removal && (!pulled_at || removal->removed_at >= *pulled_at)) return Applied::kept_local;
    }
    std::vector<std::string> marks;
    for (size_t i = 1; i <= cols.size(); ++i) marks.push_back("?" + std::to_string(i));
    bool has_id = std::find(cols.begin(), cols.end(), "id") != cols.end();
    std::string sql;
    if (has_id) {
      std::vector<std::string> sets;
      for (const auto& c : cols)
        if (c != "id" && !(kind == "media" && c == "deleted_at")) sets.push_back(sql::quoted_name(c) + " = excluded." + sql::quoted_name(c));
      if (kind == "media") sets.push_back(kMediaDeletedAt);
      sql = "INSERT INTO " + sql::quoted_name(table) + " (" + join(quote_columns(cols), ", ") + ") VALUES (" + join(marks, ", ") +
            ") ON CONFLICT(\"id\") DO UPDATE SET " + join(sets, ", ");
      if (guard) sql += " WHERE " + not_newer_here(table, static_cast<int>(cols.size() + 1));
    } else {
      sql = "INSERT OR REPLACE INTO " + sql::quoted_name(table) + " (" + join(quote_columns(cols), ", ") + ") VALUES (" +
            join(marks, ", ") + ")";
    }
    if (kind == "setting") {
      LUMARET_ASSIGN(bool held, replace_setting_by_key(conn, row, local_user, guard.has_value(), pulled_at));
      if (held) return Applied::kept_local;
    }
    if (kind == "entity_link" || kind == "note_entity") {
      LUMARET_ASSIGN(bool stands, settle_same_link(conn, kind, *row.data, local_user));
      if (!stands) return Applied::kept_local;
    }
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
    if (guard && has_id) st->bind(static_cast<int>(cols.size() + 1), pulled_at);
    LUMARET_TRY(st->run());
    if (guard && has_id && conn.changes() == 0) return Applied::kept_local;
    if (guard && has_id && pulled_at && *pulled_at > *guard) LUMARET_TRY(stamp_pulled_row(conn, table, id, *guard));
    // After the stamp: what settling changes (a removal of the pulled row) is this device's own change.
    if (kind == "media") LUMARET_TRY(settle_pulled_avatar(conn, *row.data, local_user));
    return Applied::yes;
  }

  if (row.op != "DELETE") return make_error(ErrorKind::invalid_input, "unknown op: " + clip_quoted(row.op));

  if (kind == "contact_tag") {
    LUMARET_TRY(delete_junction_row(conn, table, row, local_user, "contact_id", "tag_id"));
    if (auto key = changed_row_key(kind, row)) LUMARET_TRY(note_pulled_removal(conn, kind, row_key_text(*key), {}));
    return Applied::yes;
  }
  if (kind == "project_contact") {
    LUMARET_TRY(delete_junction_row(conn, table, row, local_user, "project_id", "contact_id"));
    if (auto key = changed_row_key(kind, row)) LUMARET_TRY(note_pulled_removal(conn, kind, row_key_text(*key), {}));
    return Applied::yes;
  }
  if (kind == "entity_link" || kind == "note_entity") {
    LUMARET_TRY(
        conn.execute("DELETE FROM " + sql::quoted_name(table) + " WHERE \"id\" = ?1 AND \"user_id\" = ?2", row.row_id, local_user));
    LUMARET_TRY(note_pulled_removal(conn, kind, row.row_id, {}));
    return Applied::yes;
  }
  const std::string keep = guard ? " AND " + unchanged_locally(table, 4, 5) : "";
  if (kind == "setting") {
    // Settings have no deletion mark: the row goes.
    std::string sql = "DELETE FROM \"Setting\" WHERE \"id\" = ?2 AND \"user_id\" = ?3" + keep;
    LUMARET_ASSIGN(auto st, conn.cached(sql));
    st->bind(2, row.row_id).bind(3, local_user);
    if (guard) st->bind(4, *guard).bind(5, table);
    LUMARET_TRY(st->run());
    LUMARET_TRY(note_pulled_removal(conn, kind, row.row_id, {}));
    return Applied::yes;
  }
  // Within a pass the deletion is dated at the instant the pass began reading: the row is then not
  // sent back by the next push, and later pages of the same pass may still change it.
  std::string now = guard ? *guard : clock::now_text();
  // A row stamped later than that instant (its stamp was exchanged, see unchanged_locally) keeps its
  // stamp: a change never goes back from the row's current one.
  std::string sets = table_has_updated_at(kind)
                         ? "\"deleted_at\" = ?1, \"updated_at\" = MAX(?1, COALESCE(\"updated_at\", ?1))"
                         : "\"deleted_at\" = ?1";
  std::string sql = "UPDATE " + sql::quoted_name(table) + " SET " + sets +
                    " WHERE \"id\" = ?2 AND \"user_id\" = ?3 AND \"deleted_at\" IS NULL" + keep;
  LUMARET_ASSIGN(auto st, conn.cached(sql));
  st->bind(1, now).bind(2, row.row_id).bind(3, local_user);
  if (guard) st->bind(4, *guard).bind(5, table);
  LUMARET_TRY(st->run());
  if (kind == "media" && conn.changes() > 0) LUMARET_TRY(settle_deleted_avatar(conn, row.row_id, local_user));
  return Applied::yes;
}

}  // namespace

Result<Applied> apply_change_row(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& local_user,
                                 const std::optional<std::string>& keep_changed_after) {
  const std::string kind = row.kind == "entity_links" ? std::string("entity_link") : row.kind;
  auto table_opt = sync_table_name(kind);
  if (!table_opt) return make_error(ErrorKind::invalid_input, "unknown entity kind: " + clip_quoted(row.kind));
  if (is_incremental_kind(kind)) return apply_change(conn, row, kind, *table_opt, local_user, keep_changed_after);
  if (!keep_changed_after) return apply_change(conn, row, kind, *table_opt, local_user, std::nullopt);

  // A change that cannot apply at all fails as it would without the record.
  const bool applicable =
      row.op == "DELETE" || ((row.op == "INSERT" || row.op == "UPDATE") && row.data && row.data->is_object());
  auto key = applicable ? changed_row_key(kind, row) : std::nullopt;
  if (key) {
    LUMARET_ASSIGN(bool keep, local_version_wins(conn, kind, *key, row.revision));
    if (keep) return Applied::kept_local;
  }
  LUMARET_ASSIGN(Applied applied, apply_change(conn, row, kind, *table_opt, local_user, std::nullopt));
  if (key && applied == Applied::yes)
    LUMARET_TRY(note_exchanged_row(conn, kind, *key, row.revision == kUnknownRevision ? 0 : row.revision));
  return applied;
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

Result<std::vector<Pending>> load_pending(sql::Connection& conn) {
  std::vector<Pending> out;
  // The server revision of a waiting change decides against the row's last exchanged version when
  // it applies in a later pass: without it the change would look older than any exchange and be
  // dropped as if applied. A change an older build saved without one reads as of unknown revision.
  LUMARET_ASSIGN(auto st, conn.prepare("SELECT \"kind\", \"op\", \"row_id\", \"data\", \"attempts\", \"guard\", "
                                       "\"revision\" FROM \"SyncPullRetry\" ORDER BY \"id\""));
  for (;;) {
    LUMARET_ASSIGN(bool more, st.step());
    if (!more) break;
    Pending p;
    p.row.kind = st.text(0);
    p.row.op = st.text(1);
    p.row.row_id = st.text(2);
    if (!st.is_null(3)) {
      auto d = parse_strict_json(st.text(3));
      if (d.ok()) p.row.data = *d;
    }
    p.attempts = st.int64(4);
    p.guard = st.opt_text(5);
    p.row.revision = st.is_null(6) ? kUnknownRevision : st.int64(6);
    out.push_back(std::move(p));
  }
  return out;
}

Status save_pending(sql::Connection& conn, const std::vector<Pending>& list) {
  LUMARET_TRY(conn.execute("DELETE FROM \"SyncPullRetry\""));
  for (const auto& p : list) {
    std::optional<std::string> data;
    if (p.row.data) data = p.row.data->dump();
    LUMARET_TRY(conn.execute(
        "INSERT INTO \"SyncPullRetry\" (\"kind\", \"op\", \"row_id\", \"data\", \"attempts\", \"guard\", \"revision\") "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        p.row.kind, p.row.op, p.row.row_id, data, p.attempts, p.guard,
        p.row.revision == kUnknownRevision ? std::optional<int64_t>() : std::optional<int64_t>(p.row.revision)));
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
  if (read_started) LUMARET_TRY(ensure_sync_triggers(conn));
  bool first_page = true;

  for (;;) {
    LUMARET_ASSIGN(auto page, cloud::pull_page(server_url, access_token, since, kPullLimit));
    // A cursor taken back would pull the whole history again; a page that does not move while
    // promising more would loop for ever.
    if (page.latest_revision < since)
      return make_error(ErrorKind::invalid_input, "pull went back from revision " + std::to_string(since) + " to " +
                                                      std::to_string(page.latest_revision));
    if (page.has_more && page.latest_revision <= since)
      return make_error(ErrorKind::invalid_input, "pull did not advance past revision " + std::to_string(since));

    // A page's changes of one row must end with its newest version, whatever order they came in.
    std::stable_sort(page.rows.begin(), page.rows.end(),
                     [](const cloud::ChangeRow& a, const cloud::ChangeRow& b) { return a.revision < b.revision; });
    // A writer from the start: the page's reads of local rows must not leave it unable to write.
    LUMARET_TRY(conn.exec("BEGIN IMMEDIATE"));
    bool pending_changed = false;
    bool any_applied = false;
    for (const auto& row : page.rows) {
      // A newer change of the same row replaces whatever older one was waiting.
      size_t before = pending.size();
      pending.erase(
          std::remove_if(pending.begin(), pending.end(), [&](const Pending& p) { return same_target(p.row, row); }),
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
      // A row the server sent broken fails the same way on every pass.
      if (r.error_kind() != ErrorKind::invalid_input) {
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

}  // namespace lumaret::sync
