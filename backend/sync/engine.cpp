#include "sync/engine.h"

#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "store/database.h"
#include "sync/config.h"
#include "sync/engine_detail.h"
#include "sync/media_upload.h"

namespace lumaret::sync {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- pass, login, link

void prepare_sync_connection(sql::Connection& conn) {
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
  // The link's tokens live in SyncState: a token replaced by a refresh or deleted by a logout is
  // overwritten with zeros where it lay, not merely marked free.
  (void)conn.exec("PRAGMA secure_delete=ON;");
}

std::mutex& file_mutex(sql::Connection& conn, std::string_view purpose) {
  static std::mutex map_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  const char* name = sqlite3_db_filename(conn.raw(), "main");
  std::string key = name ? name : "";
  if (!key.empty()) {
    std::error_code ec;
    auto canon = fs::weakly_canonical(key, ec);
    if (!ec) key = canon.string();
  }
  key = std::string(purpose) + '\n' + key;
  std::lock_guard lk(map_mu);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::mutex& pass_lock(sql::Connection& conn) { return file_mutex(conn, "pass"); }

namespace {

struct Access {
  std::string token;
  // The server's revision from the manifest; unknown when the token had to be refreshed.
  std::optional<int64_t> server_revision;
};

Result<Access> ensure_access(sql::Connection& conn) {
  LUMARET_ASSIGN(auto url, config_get(conn, "server_url"));
  if (!url) return make_error(ErrorKind::not_found, "no server_url configured");
  LUMARET_ASSIGN(auto access, config_get(conn, "access_token"));
  if (!access) return make_error(ErrorKind::not_found, "no access_token");
  LUMARET_ASSIGN(auto refresh, config_get(conn, "refresh_token"));
  if (!refresh) return make_error(ErrorKind::not_found, "no refresh_token");
  if (auto manifest = cloud::fetch_manifest(*url, *access); manifest.ok())
    return Access{*access, manifest->server_revision};
  LUMARET_ASSIGN(auto fresh, cloud::refresh_tokens(*url, *refresh));
  LUMARET_TRY(config_set(conn, "access_token", fresh.access_token));
  if (fresh.refresh_token) LUMARET_TRY(config_set(conn, "refresh_token", *fresh.refresh_token));
  return Access{fresh.access_token, std::nullopt};
}

}  // namespace

Result<std::string> ensure_access_token(sql::Connection& conn) {
  LUMARET_ASSIGN(Access a, ensure_access(conn));
  return a.token;
}

namespace {

constexpr std::chrono::seconds kReadMargin{2};

// What the sync remembers of its exchanges with the server: the changes waiting for another try,
// the stamps of the pull's writes and the versions of the rows sent whole.
Status clear_exchange_state(sql::Connection& conn, std::initializer_list<const char*> tables) {
  for (const char* table : tables) LUMARET_TRY(conn.execute("DELETE FROM " + sql::quoted_name(table)));
  return ok_status();
}

// The pull cursor lies beyond the server's revision only when the server went back (restored from
// a backup, or a page named a revision it never reached): changes made since would never be
// pulled, and rows it lost never sent again. The pull starts over and every row goes again.
Status notice_server_went_back(sql::Connection& conn, int64_t server_revision) {
  LUMARET_ASSIGN(int64_t cursor, read_last_pulled_revision(conn));
  if (cursor <= server_revision) return ok_status();
  err_line("[sync] server went back from revision " + std::to_string(cursor) + " to " +
           std::to_string(server_revision) + ": pulling from the start and sending every row again");
  LUMARET_TRY(config_set(conn, "last_pulled_revision", "0"));
  // Changes waiting from the old history carry its revisions; the new history lists them again.
  LUMARET_TRY(clear_exchange_state(conn, {"SyncPullRetry"}));
  return forget_sent_marks(conn);
}

Result<CloudSyncResult> sync_once_locked(sql::Connection& conn) {
  prepare_sync_connection(conn);
  LUMARET_ASSIGN(bool linked, is_linked(conn));
  if (!linked) return make_error(ErrorKind::not_found, "not linked to a cloud account");
  LUMARET_ASSIGN(auto url_opt, config_get(conn, "server_url"));
  std::string server_url = url_opt.value_or("");
  LUMARET_ASSIGN(Access access, ensure_access(conn));
  const std::string& token = access.token;
  if (access.server_revision) LUMARET_TRY(notice_server_went_back(conn, *access.server_revision));
  LUMARET_ASSIGN(auto user, config_get(conn, "user_id"));
  LUMARET_ASSIGN(auto device, config_get(conn, "device_id"));
  CloudSyncResult result;
  // A local write is stamped a moment before it commits: a row stamped just before reading began
  // may still be invisible to the reads, so the pass dates its reading a little earlier than now.
  std::string read_started = clock::format_utc(clock::now() - kReadMargin);
  LUMARET_ASSIGN(int64_t last_push,
                 push_changes(conn, server_url, token, user.value_or(""), device.value_or(""), result, read_started));
  // Pictures whose bytes the server has not got yet go before the pull, which brings their rows back.
  send_pending_avatar_uploads(conn, server_url, token);
  LUMARET_TRY(pull_changes(conn, server_url, token, result, read_started));
  if (last_push > 0) LUMARET_TRY(config_set(conn, "last_pushed_revision", std::to_string(last_push)));
  return result;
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
  const std::pair<const char*, std::string> keys[] = {{"server_url", cloud::trim_base(server_url)},
                                                      {"access_token", resp.access_token},
                                                      {"refresh_token", resp.refresh_token},
                                                      {"device_id", resp.device_id},
                                                      {"user_id", resp.user_id},
                                                      {"user_email", email},
                                                      {"last_pulled_revision", "0"}};
  for (const auto& [k, v] : keys) LUMARET_TRY(config_set(conn, k, v));
  // The pull starts over from the beginning: changes waiting from an earlier link come again.
  (void)clear_exchange_state(conn, {"SyncPullRetry", "SyncPulledStamp", "SyncRowVersion"});
  return sync_once_locked(conn);
}

Status repair_repush(sql::Connection& conn) {
  std::lock_guard lk(pass_lock(conn));
  // Every mark of a row sent goes: rows sent whole, rows stamped in the last seconds of a pass
  // (which the cursor does not pass) and removals all go again.
  return forget_sent_marks(conn);
}

Status logout(sql::Connection& conn) {
  std::lock_guard lk(pass_lock(conn));
  prepare_sync_connection(conn);
  LUMARET_TRY(config_clear(conn));
  LUMARET_TRY(clear_exchange_state(conn, {"SyncPullRetry", "SyncPulledStamp", "SyncRowVersion"}));
  // Without a link no removal is kept for a server.
  LUMARET_TRY(drop_sync_triggers(conn));
  // Earlier versions of the page that held the tokens still lie in the write-ahead log: merge it
  // into the database (where that page is now zeros) and cut it to nothing. Readers on other
  // connections are waited for up to the busy time-out; a log still in use is merged later.
  int log = 0, merged = 0;
  int rc = sqlite3_wal_checkpoint_v2(conn.raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &merged);
  if (rc != SQLITE_OK)
    err_line(std::string("[sync] logout: write-ahead log not merged: ") + sqlite3_errmsg(conn.raw()));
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
