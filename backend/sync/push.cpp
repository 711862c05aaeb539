// The push: every row changed since the cursor goes to the server in batches.
#include <algorithm>
#include <set>

#include "core/ids.h"
#include "core/utf8.h"
#include "sync/config.h"
#include "sync/engine.h"
#include "sync/engine_detail.h"

namespace lumaret::sync {

using json = nlohmann::json;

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

namespace {

// One row object to send, with what to remember of it once the server has answered.
struct Outgoing {
  // For a kind sent whole, the row's key and digest: the version the server then holds.
  std::optional<std::pair<std::string, std::string>> version;
  // For a removal, its record's key and stamp.
  std::optional<std::pair<std::string, std::string>> removal;
};

// What the server answered of a batch. A row it took is now what it holds: a row sent whole as the
// version taken at the response's revision; a row with updated_at later than the reading instant
// (which the cursor does not pass) by that time, so that the next push does not send it again. A
// row it refused is not counted as held, yet not sent again either until it changes: the server
// keeps its own version, which the pull brings. A removal answered either way is not sent again.
Status remember_answered(sql::Connection& conn, const KindDef& k, const std::vector<json>& rows,
                         const std::vector<Outgoing>& out, size_t start, size_t end, const cloud::PushResp& resp,
                         const std::string& read_started) {
  std::set<std::string> accepted(resp.accepted.begin(), resp.accepted.end());
  std::set<std::string> refused;
  for (const auto& c : resp.conflicts)
    if (c.kind == k.kind) refused.insert(c.row_id);
  LUMARET_ASSIGN(auto scope, sql::WriteScope::begin(conn));
  for (size_t i = start; i < end; ++i) {
    auto id = rows[i].find("id");
    if (id == rows[i].end() || !id->is_string()) continue;
    const bool taken = accepted.count(id->get<std::string>()) > 0;
    if (!taken && !refused.count(id->get<std::string>())) continue;
    if (out[i].removal) LUMARET_TRY(mark_removal_sent(conn, k.kind, out[i].removal->first, out[i].removal->second));
    if (!k.incremental) {
      // A refused version is kept as one of revision 0: any change the server lists wins over it.
      if (out[i].version)
        LUMARET_TRY(save_version(conn, k.kind, out[i].version->first, out[i].version->second,
                                 taken ? resp.server_revision : 0));
      continue;
    }
    if (out[i].removal) continue;
    auto at = rows[i].find("updated_at");
    if (at != rows[i].end() && at->is_string() && at->get_ref<const std::string&>() > read_started)
      LUMARET_TRY(stamp_sent_row(conn, k.table, id->get<std::string>(), at->get<std::string>()));
  }
  return scope.commit();
}

}  // namespace

Result<int64_t> push_changes(sql::Connection& conn, const std::string& server_url, const std::string& access_token,
                             const std::string& cloud_user_id, const std::string& device_id, CloudSyncResult& result,
                             const std::string& read_started) {
  LUMARET_ASSIGN(auto stored, config_get(conn, "last_pushed_at"));
  const std::string cursor = stored.value_or("");
  // A kind that could not be read in full holds the cursor back: its unsent rows must come again.
  bool read_failed = false;
  struct KindRows {
    const KindDef* def;
    std::vector<json> rows;
    std::vector<Outgoing> out;  // aligned with rows
  };
  std::vector<KindRows> batches;
  LUMARET_TRY(ensure_sync_triggers(conn));

  // A row exactly as last exchanged holds the server's own version: sending it back would only
  // echo it, pass after pass while its time lies ahead of the cursor.
  for (const auto& k : kinds()) {
    std::vector<std::string> columns = k.columns;
    // A removed avatar travels as its row with deleted_at (a live one reaches the server as an upload).
    if (std::string_view(k.kind) == "media") columns.push_back("deleted_at");
    std::string sql =
        "SELECT " + join(quote_columns(columns), ", ") + " FROM " + sql::quoted_name(k.table) + " WHERE \"user_id\" = ?1";
    if (k.incremental) sql += " AND \"updated_at\" > ?2";
    if (k.incremental)
      sql +=
          " AND NOT EXISTS (SELECT 1 FROM \"SyncPulledStamp\" WHERE \"SyncPulledStamp\".\"tbl\" = ?3 AND "
          "\"SyncPulledStamp\".\"row_id\" = " +
          sql::quoted_name(k.table) + ".\"id\" AND \"SyncPulledStamp\".\"updated_at\" = " + sql::quoted_name(k.table) + ".\"updated_at\")";
    auto st = conn.prepare(sql);
    if (!st.ok()) {
      err_line(std::string("[sync] push: prepare ") + k.kind + " failed: " + st.error_text());
      read_failed = true;
      continue;
    }
    st->bind(1, kLocalUserId);
    if (k.incremental) st->bind(2, cursor);
    if (k.incremental) st->bind(3, std::string(k.table));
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
      rows.push_back(push_row_to_json(k.kind, columns, *st));
    }
    std::vector<Outgoing> out(rows.size());
    if (!k.incremental) {
      out.clear();
      // A row exactly as last exchanged with the server has nothing to tell it; sending it again
      // would put a stale version over a newer one another device sent meanwhile.
      auto known = load_version_digests(conn, k.kind);
      std::vector<json> changed;
      for (auto& r : rows) {
        std::optional<std::pair<std::string, std::string>> v;
        if (auto key = row_key_values(k.kind, r)) {
          v.emplace(row_key_text(*key), row_digest(r));
          if (known.ok()) {
            auto it = known->find(v->first);
            if (it != known->end() && it->second == v->second) continue;
          }
        }
        changed.push_back(std::move(r));
        out.push_back(Outgoing{std::move(v), std::nullopt});
      }
      rows = std::move(changed);
    }
    // Removals go first: a link taken off and put back under a new id reaches the server in that
    // order, and so the other devices.
    if (std::string_view(k.kind) != "media") {
      auto removals = unsent_removals(conn, k);
      if (!removals.ok()) {
        err_line(std::string("[sync] push: removals of ") + k.kind + " failed: " + removals.error_text());
        read_failed = true;
      } else if (!removals->empty()) {
        std::vector<json> all;
        std::vector<Outgoing> all_out;
        for (auto& r : *removals) {
          Outgoing o;
          if (!k.incremental) o.version.emplace(r.key, row_digest(r.row));
          o.removal.emplace(r.key, r.removed_at);
          all.push_back(std::move(r.row));
          all_out.push_back(std::move(o));
        }
        for (size_t i = 0; i < rows.size(); ++i) {
          all.push_back(std::move(rows[i]));
          all_out.push_back(std::move(out[i]));
        }
        rows = std::move(all);
        out = std::move(all_out);
      }
    }
    prepare_push_rows(rows, k.kind, cloud_user_id);
    if (std::string_view(k.kind) == "media") {
      filter_push_media_rows(rows);
      out.assign(rows.size(), Outgoing{});
    }
    if (!rows.empty()) batches.push_back(KindRows{&k, std::move(rows), std::move(out)});
  }

  // Every row changed up to the instant reading began has now been read; once the server has
  // answered all of them, that instant is the cursor. A row it refused is not sent again and again:
  // the server keeps its own version, which the pull brings. Rows the pull writes carry earlier
  // times, so they are not sent back to the server on the next pass.
  auto advance = [&]() -> Status {
    if (read_failed || read_started.empty() || read_started <= cursor) return ok_status();
    return config_set(conn, "last_pushed_at", read_started);
  };
  if (batches.empty()) {
    LUMARET_TRY(advance());
    return int64_t{0};
  }

  int64_t last_revision = 0;
  for (auto& [def, rows, out] : batches) {
    const std::string kind = def->kind;
    for (size_t start = 0; start < rows.size(); start += kPushBatch) {
      size_t end = std::min(rows.size(), start + kPushBatch);
      cloud::PushReq req;
      req.device_id = device_id;
      req.entities.push_back(cloud::PushEntity{kind, std::vector<json>(rows.begin() + start, rows.begin() + end)});
      LUMARET_ASSIGN(auto resp, cloud::push_batch(server_url, access_token, req));
      LUMARET_TRY(remember_answered(conn, *def, rows, out, start, end, resp, read_started));
      result.pushed += resp.accepted.size();
      result.conflicts += resp.conflicts.size();
      for (const auto& c : resp.conflicts) {
        err_line(conflict_log_line(c));
        result.conflict_details.push_back(c);
        (void)record_conflict(conn, c);
      }
      last_revision = resp.server_revision;
    }
    rows.clear();
    rows.shrink_to_fit();
    out.clear();
  }

  // Never past the instant reading began: a row stamped later (a peer's clock ahead, or a change
  // made while the pass ran) is still after the cursor and goes with the next push.
  LUMARET_TRY(advance());
  return last_revision;
}

}  // namespace lumaret::sync
