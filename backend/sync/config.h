#pragma once
// The cloud link's state in the SyncState table (store/sync_state.h): its address, its keys and
// revisions, and the settings the environment gives it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"
#include "store/sync_state.h"

namespace lumaret {

// The cloud service's address, and the address older versions stored before the service moved.
inline constexpr const char* kDefaultServerUrl = "https://cloud.lumaret.app";
inline constexpr const char* kLegacyServerUrl = "https://api.lumaret.app";

// Settings taken from the environment once per process (tests point the program at a loopback
// server and shorten its waits). Nothing here is ever written to SyncState.
struct CloudEnv {
  std::optional<std::string> server_url;              // LUMARET_CLOUD_URL
  std::optional<std::chrono::seconds> sync_interval;  // LUMARET_SYNC_INTERVAL_SECS
  std::chrono::seconds catchup_wait{30};              // LUMARET_SYNC_CATCHUP_SECS
  std::optional<std::chrono::seconds> timeout;        // LUMARET_CLOUD_TIMEOUT_SECS
};
const CloudEnv& cloud_env();
void set_cloud_env_for_tests(const CloudEnv& env);

// The address used when none is stored: LUMARET_CLOUD_URL, else kDefaultServerUrl.
std::string default_server_url();
// The address a login goes to: the settings screen always sends kDefaultServerUrl, which stands for
// LUMARET_CLOUD_URL when that is set; any other address is used as given.
std::string login_server_url(const std::string& given);

// Linked exactly when "server_url" and "access_token" both have a row (values are not looked at).
Result<bool> is_linked(sql::Connection& conn);
// The stored address, or the default one when none (or the empty text) is stored. Replaces the
// legacy address in place. Never fails.
std::string resolve_server_url(sql::Connection& conn);
// A stored revision that is not a plain signed decimal reads as 0.
Result<int64_t> read_last_pulled_revision(sql::Connection& conn);
Result<int64_t> read_last_pushed_revision(sql::Connection& conn);
// Whole-text signed 64-bit decimal ("+42", "-7"); nullopt for anything else.
std::optional<int64_t> parse_revision(const std::string& text);

struct CloudStatus {
  bool linked = false;
  std::optional<std::string> server_url;
  std::optional<std::string> user_email;
  int64_t last_pulled_revision = 0;
  int64_t last_pushed_revision = 0;
};
// Every failed read becomes the field's default; never fails.
CloudStatus read_cloud_status(sql::Connection& conn);
void write_json(JsonWriter& w, const CloudStatus& s);
std::string serialize_cloud_status(const CloudStatus& s);

}  // namespace lumaret
