// Devices linked to one account of the loopback cloud server (FakeCloud with shared_account on), in
// one process: each has a data folder of its own with its database (the application's shared handle,
// behind which commands run through the dispatcher) and a connection of its own for sync passes.
// The data folder is process-wide (LUMARET_DATA_DIR): every step first points it at the device it
// acts for, so steps of two devices never run at the same time, while steps of one device may.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/clock.h"
#include "framework/runtime.h"
#include "host/dispatcher.h"
#include "store/database.h"
#include "support/fake_cloud.h"
#include "support/scratch_dir.h"
#include "sync/engine.h"

namespace lumaret::testing_support {

// A small picture as the contact screen sends it.
inline const char* const kAvatarDataUrl =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The n-th of the writes a person makes in turn (each command reads before it writes, or writes
// several rows): names made with `prefix` are unique per n; `contact_id` names a live contact.
inline std::pair<std::string, nlohmann::json> sample_write(int n, const std::string& contact_id,
                                                           const std::string& prefix) {
  const std::string name = prefix + std::to_string(n);
  const char* user = "local-default";
  switch (n % 8) {
    case 0: return {"upload_avatar", {{"user_id", user}, {"contact_id", contact_id}, {"data_url", kAvatarDataUrl}}};
    case 1: return {"update_contact", {{"input", {{"id", contact_id}, {"phone", name}}}}};
    case 2: return {"create_contact", {{"input", {{"user_id", user}, {"nickname", name}}}}};
    case 3: return {"create_tag", {{"input", {{"user_id", user}, {"name", name}}}}};
    case 4:
      return {"create_interaction",
              {{"input",
                {{"user_id", user},
                 {"contact_id", contact_id},
                 {"occurred_at", "2026-01-01T00:00:00.000Z"},
                 {"summary", name}}}}};
    case 5: return {"create_note", {{"input", {{"user_id", user}, {"title", name}, {"body", "b"}}}}};
    case 6: return {"create_action", {{"input", {{"user_id", user}, {"title", name}}}}};
    default: return {"create_project", {{"input", {{"user_id", user}, {"title", name}, {"template", "sales"}}}}};
  }
}

class LinkedDevice {
 public:
  explicit LinkedDevice(const char* tag) : dir_(tag) {}

  // The database (set up as at start-up) and the sync connection.
  Status open() {
    enter();
    auto db = Database::open_at(dir_ / "dev.db");
    if (!db.ok()) return db.error();
    db_ = std::move(db).value();
    state_.db = db_.get();
    state_.runtime = &runtime_;
    auto conn = open_sync_database_at(dir_ / "dev.db");
    if (!conn.ok()) return conn.error();
    sync_ = std::move(conn).value();
    return ok_status();
  }

  // Points the process's data folder at this device (only when it points elsewhere: steps of one
  // device on several threads then only read it), and the clock at the device's own.
  void enter() const {
    const char* now = std::getenv("LUMARET_DATA_DIR");
    if (!now || dir_.path() != now) ::setenv("LUMARET_DATA_DIR", dir_.path().c_str(), 1);
    static std::chrono::milliseconds applied{0};
    if (applied != skew_) {
      applied = skew_;
      if (skew_.count() == 0) {
        clock::set_now_for_tests({});
      } else {
        auto skew = skew_;
        clock::set_now_for_tests([skew] {
          return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) + skew;
        });
      }
    }
  }
  // This device's clock runs `skew` ahead of the true time (behind when negative).
  void set_skew(std::chrono::milliseconds skew) { skew_ = skew; }

  Result<sync::CloudSyncResult> login(const std::string& url) {
    enter();
    return sync::login_and_first_sync(sync_, url, "a@b.c", "secret");
  }
  Result<sync::CloudSyncResult> pass() {
    enter();
    return sync::sync_once(sync_);
  }
  // One command as the front end sends it, waiting for its answer.
  Reply call(const std::string& command, const nlohmann::json& args) {
    enter();
    auto answer = std::make_shared<std::promise<Reply>>();
    auto got = answer->get_future();
    invoke_command(state_, command, object_args(args), [answer](Reply r) { answer->set_value(std::move(r)); });
    if (got.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return Reply::error(ErrorKind::failed, "<no answer>");
    return got.get();
  }

  // Every row of a synchronised kind as the push reads it, without the user id (which the push
  // replaces), keyed as the shared account keys it; of the media, the live rows only.
  std::map<std::string, nlohmann::json> rows(const std::string& kind) {
    auto cols = sync::sync_columns(kind);
    std::vector<std::string> quoted = sync::quote_columns(cols);
    std::string sql = "SELECT ";
    for (size_t i = 0; i < quoted.size(); ++i) sql += (i ? ", " : "") + quoted[i];
    sql += " FROM \"" + *sync::sync_table_name(kind) + "\" WHERE user_id = 'local-default'";
    if (kind == "media") sql += " AND deleted_at IS NULL";
    std::map<std::string, nlohmann::json> out;
    auto st = sync_.prepare(sql);
    if (!st.ok()) return out;
    while (true) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      out.emplace(keyed(kind, sync::push_row_to_json(kind, cols, *st)));
    }
    return out;
  }
  // The same of what the server stores: of the media, the live rows only, without the size (which
  // the push never reads); a removal of a row whose kind has no deleted_at of its own (a link, a
  // setting) is no row.
  static std::map<std::string, nlohmann::json> server_rows(FakeCloud& cloud, const std::string& kind) {
    auto cols = sync::sync_columns(kind);
    const bool own_mark = std::find(cols.begin(), cols.end(), "deleted_at") != cols.end() || kind == "media";
    std::map<std::string, nlohmann::json> out;
    for (auto& [k, row] : cloud.stored(kind)) {
      if (kind == "media") {
        if (row.contains("deleted_at") && !row["deleted_at"].is_null()) continue;
        row.erase("size_bytes");
      }
      auto mark = row.find("deleted_at");
      if (!own_mark && mark != row.end() && !mark->is_null()) continue;
      out.emplace(keyed(kind, row));
    }
    return out;
  }

  sql::Connection& sync_connection() { return sync_; }
  // The first column of the first row `sql` answers for `arg`, read on this device's connection:
  // "<none>" without a row, "<null>" for NULL, the error's text for a failing query.
  std::string text(const std::string& sql, const std::string& arg) {
    auto st = sync_connection().prepare(sql);
    if (!st.ok()) return st.error_text();
    st->bind(1, arg);
    auto row = st->step();
    if (!row.ok() || !*row) return "<none>";
    return st->is_null(0) ? "<null>" : st->text(0);
  }
  sql::Connection& app_connection() { return db_->unlocked_connection(); }
  const ScratchDir& dir() const { return dir_; }

 private:
  static std::pair<std::string, nlohmann::json> keyed(const std::string& kind, nlohmann::json row) {
    row.erase("user_id");
    std::string key = row.value("id", "");
    if (kind == "contact_tag" || kind == "project_contact") {
      row.erase("id");  // new in every push
      key = kind == "contact_tag" ? row.value("contact_id", "") + "|" + row.value("tag_id", "")
                                  : row.value("project_id", "") + "|" + row.value("contact_id", "");
    }
    return {key, row};
  }

  ScratchDir dir_;
  std::unique_ptr<Database> db_;
  sql::Connection sync_;
  Runtime runtime_{2, 4};
  AppState state_;
  std::chrono::milliseconds skew_{0};

};

}  // namespace lumaret::testing_support
