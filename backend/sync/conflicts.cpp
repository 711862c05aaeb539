// The sync pass's result and the log of the server's conflicts.
#include "core/error_text.h"
#include "sync/engine.h"

namespace lumaret::sync {

// The conflicts count is written from its own field, not from the length of conflict_details.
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

// Opens no transaction: unless the caller holds one, the new entry stays even when the trimming
// below fails and its error is returned.
Status record_conflict(sql::Connection& conn, const cloud::Conflict& c) {
  LUMARET_TRY(conn.execute("INSERT INTO \"SyncConflicts\" (\"kind\", \"row_id\", \"reason\") VALUES (?1, ?2, ?3)",
                           c.kind, c.row_id, c.reason));
  // Rows with the same created_at have no set order, so at the limit of 500 any of them may be the
  // one dropped.
  return conn.execute(
      "DELETE FROM \"SyncConflicts\" WHERE \"id\" NOT IN (SELECT \"id\" FROM \"SyncConflicts\" ORDER BY \"created_at\" "
      "DESC LIMIT 500)");
}

// Only the log line is clipped; the table and the JSON carry the full texts.
std::string conflict_log_line(const cloud::Conflict& c) {
  return "[sync] conflict kind=" + clip_quoted(c.kind) + " row_id=" + clip_quoted(c.row_id) +
         " reason=" + clip_quoted(c.reason);
}

// Here reason comes before row_id, unlike in write_json; an empty list gives "[]".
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

}  // namespace lumaret::sync
