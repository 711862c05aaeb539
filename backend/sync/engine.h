#pragma once
// The sync engine: the synchronised kinds and their columns (kinds.cpp), the pass's result and the
// log of the server's conflicts (conflicts.cpp), the push of local changes (push.cpp), the paged
// pull (pull.cpp), the avatar backfill (avatars.cpp), and one pass that runs them in order, the
// login with its first pass, the logout and the periodic background thread (engine.cpp).
//
// Passes, logins, full re-pushes and logouts on one database file are serialised by one lock per
// file (pass_lock), so a second pass waits for the first and nothing writes a key after a logout.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"
#include "sync/api.h"

namespace lumaret::sync {

inline constexpr const char* kLocalUserId = "local-default";
inline constexpr size_t kPushBatch = 500;
inline constexpr int64_t kPullLimit = 200;
// A pulled change that keeps failing is given up after this many passes.
inline constexpr int64_t kMaxRetryPasses = 5;
// The revision of a pulled change kept for a retry by a version that did not record it.
inline constexpr int64_t kUnknownRevision = -1;

// ---------------------------------------------------------------- kinds

extern const std::vector<std::string> SYNC_KINDS;
std::optional<std::string> sync_table_name(std::string_view kind);
std::vector<std::string> sync_columns(std::string_view kind);
bool is_incremental_kind(std::string_view kind);
bool is_link_kind(std::string_view kind);
std::vector<std::string> quote_columns(const std::vector<std::string>& columns);

// ---------------------------------------------------------------- results and conflicts

struct CloudSyncResult {
  uint64_t pushed = 0;
  uint64_t pulled = 0;
  uint64_t conflicts = 0;
  std::vector<cloud::Conflict> conflict_details;
};
void write_json(JsonWriter& w, const CloudSyncResult& r);
std::string serialize_cloud_sync_result(const CloudSyncResult& r);

// Appends one entry to SyncConflicts and keeps the newest 500.
Status record_conflict(sql::Connection& conn, const cloud::Conflict& c);
// "[sync] conflict kind={} row_id={} reason={}", each value cut to 200 characters.
std::string conflict_log_line(const cloud::Conflict& c);
// The payload of "lumaret:sync-conflicts": objects with "kind", "reason", "row_id".
std::string conflicts_to_json(const std::vector<cloud::Conflict>& list);

// ---------------------------------------------------------------- push

// One row object from a result row whose columns are `columns` in order.
nlohmann::json push_row_to_json(std::string_view kind, const std::vector<std::string>& columns,
                                const sql::Statement& st);
void prepare_push_rows(std::vector<nlohmann::json>& rows, std::string_view kind, const std::string& cloud_user_id);
void filter_push_media_rows(std::vector<nlohmann::json>& rows);

// Sends every changed row: of a kind with updated_at, those after the cursor not exchanged as they
// stand; of a kind sent whole, those that differ from the version last exchanged. Answers the last
// push response's server revision (0: nothing sent). `read_started` is the instant the pass began
// reading: the cursor never moves past it.
Result<int64_t> push_changes(sql::Connection& conn, const std::string& server_url, const std::string& access_token,
                             const std::string& cloud_user_id, const std::string& device_id, CloudSyncResult& result,
                             const std::string& read_started);

// ---------------------------------------------------------------- pull

enum class Applied { yes, kept_local };
// Applies one pulled change without opening a transaction. With `keep_changed_after` (the instant
// the pass began reading) the local row is guarded as the server would order the versions
// (Applied::kept_local when it stays): a row with updated_at keeps a newer local version, and a
// deletion spares a row the user changed after that instant unless that version was exchanged
// (SyncPulledStamp); a row of a kind sent whole stays when the server took this device's version
// after the change or its change is not sent yet (SyncRowVersion). A soft deletion is dated at
// that instant. A media row whose storage_key or filename would lead outside the media area is
// refused for good; a media row's deleted_at travels with it (a removal), and an avatar row leaves
// its contact one live avatar, the newest, or none.
Result<Applied> apply_change_row(sql::Connection& conn, const cloud::ChangeRow& row, const std::string& local_user_id,
                                 const std::optional<std::string>& keep_changed_after = std::nullopt);
// A change that fails with ErrorKind::invalid_input is one no later page can mend (an unknown kind
// or operation, no data, a path out of the media area): it is never retried. Any other failure
// waits for a later pass.

Status pull_changes(sql::Connection& conn, const std::string& server_url, const std::string& access_token,
                    CloudSyncResult& result, const std::optional<std::string>& read_started);

// Downloads missing avatar files into the media area; logs and passes over every failure.
void backfill_avatars(sql::Connection& conn, const std::string& server_url, const std::string& access_token);

// ---------------------------------------------------------------- pass, login, link

// Sync connections refuse double-quoted strings so that a missing column is an error, not a text.
void prepare_sync_connection(sql::Connection& conn);
// One mutex per database file (by its canonical path) and purpose, shared by every connection to
// that file in this process: connections of their own do not order work that SQLite's locks cannot.
std::mutex& file_mutex(sql::Connection& conn, std::string_view purpose);
std::mutex& pass_lock(sql::Connection& conn);

Result<std::string> ensure_access_token(sql::Connection& conn);
Result<CloudSyncResult> sync_once(sql::Connection& conn);
Result<CloudSyncResult> sync_now(sql::Connection& conn);
Result<CloudSyncResult> login_and_first_sync(sql::Connection& conn, const std::string& server_url,
                                             const std::string& email, const std::string& password);
// Forgets every mark of a row sent (the push cursor, the versions of rows sent whole, the stamps of
// rows sent late in a pass, the removals sent) so that the next pass sends every row again.
Status repair_repush(sql::Connection& conn);
// Removes every SyncState key and what the sync remembers of its exchanges (pending pulled
// changes, the versions of rows sent whole, the removals and the triggers that record them);
// avatar bytes still to upload stay for the next link.
Status logout(sql::Connection& conn);

// ---------------------------------------------------------------- periodic thread

// Wakes the loop from its wait and ends it: the quit stops the application's thread this way, a test its own.
struct PeriodicControl {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  std::atomic<int> passes{0};
};
void periodic_sync_loop(const std::filesystem::path& db_path, std::chrono::seconds interval,
                        std::chrono::seconds catchup_wait, PeriodicControl* control = nullptr);

}  // namespace lumaret::sync
