#pragma once
// The cloud server's API: one HTTP exchange per call through a fresh libcurl handle, the wire
// records of login, refresh, manifest, push, pull and media download, and the strict readers of the
// server's answers. Nothing here touches the database, and no header or body is ever logged.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace lumaret::cloud {

inline constexpr const char* kUserAgent = "lumaret-desktop/0.1.8";
inline constexpr const char* kAppVersion = "1.3.18";
// What the server is told about this client; the server may rely on these values.
inline constexpr const char* kDeviceName = "Lumaret Desktop";
inline constexpr const char* kClientOs = "windows";

// ---------------------------------------------------------------- HTTP

struct FormPart {
  std::string name, filename, content_type;
  std::string bytes;
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> json_body;
  std::optional<FormPart> form;
  std::chrono::seconds timeout{30};
  bool user_agent = true;
  // Credentials sent in the body (a password, a refresh token): never quoted back in an error text.
  std::vector<std::string> secrets;
};

// How an exchange ended when no usable answer came; `library`: the network library could not be loaded.
enum class HttpFailure { none, builder, send, redirect, body, library };

struct HttpResponse {
  HttpFailure failure = HttpFailure::none;
  long status = 0;
  std::string body;    // whole when failure is none
  std::string url;     // the request URL, for failure texts
  std::string detail;  // the loader's text when failure is library
};

// Runs one exchange. A failure before the answer's head (bad URL, connection, time-out, too many
// redirects) or while reading its body is reported in `failure`; every status is an answer. The
// Authorization header is never carried to another origin by a redirect.
HttpResponse http_send(const HttpRequest& req);

// "builder error", "error sending request for url (URL)", ... : the client's own failure texts; for
// `library`, the loader's user-facing text.
std::string failure_text(const HttpResponse& r);
// "404 Not Found"; "599 <unknown status code>" for a number without a standard phrase.
std::string status_text(long status);
// What an error text may quote of a failure answer's body: at most 200 characters, with every
// credential written as "***": the values of the Authorization and X-Service-Key headers, the
// request's secrets, and any bearer token (a server may echo the request back).
std::string body_excerpt(const HttpRequest& req, std::string_view body);
// The same with the credentials given.
std::string body_excerpt(std::string_view body, const std::vector<std::string>& secrets);
// Every trailing "/" removed.
std::string trim_base(std::string_view server_url);
// The whole-request limit: LUMARET_CLOUD_TIMEOUT_SECS when set, else `fallback`.
std::chrono::seconds request_timeout(std::chrono::seconds fallback);

// ---------------------------------------------------------------- wire records

struct LoginResp {
  std::string access_token, refresh_token, user_id, device_id;
};
struct RefreshResp {
  std::string access_token;
  std::optional<std::string> refresh_token;
};
struct ManifestResp {
  int32_t schema_version = 0;
  int64_t server_revision = 0;
  std::optional<std::string> last_updated;
};
struct ChangeRow {
  std::string kind, op, row_id;
  std::optional<nlohmann::json> data;  // absent or null: no data
  int64_t revision = 0;
};
struct PullResp {
  std::vector<ChangeRow> rows;
  int64_t latest_revision = 0;
  bool has_more = false;
};
struct Conflict {
  std::string kind, row_id, reason;
};
struct PushResp {
  std::vector<std::string> accepted;
  std::vector<Conflict> conflicts;
  int64_t server_revision = 0;
};
struct PushEntity {
  std::string kind;
  std::vector<nlohmann::json> rows;
};
struct PushReq {
  std::string device_id;
  std::vector<PushEntity> entities;
};

// Readers of the answers; the error is the decode reason ("missing field `x`", ...).
Result<LoginResp> read_login_resp(std::string_view body);
Result<RefreshResp> read_refresh_resp(std::string_view body);
Result<ManifestResp> read_manifest_resp(std::string_view body);
Result<PullResp> read_pull_resp(std::string_view body);
Result<PushResp> read_push_resp(std::string_view body);

// Request bodies, compact, keys in record order.
std::string login_req_json(const std::string& email, const std::string& password, const std::string& install_id);
std::string refresh_req_json(const std::string& refresh_token);
std::string pull_req_json(int64_t since_revision, std::optional<int64_t> limit);
std::string push_req_json(const PushReq& req);

// ---------------------------------------------------------------- operations

Result<LoginResp> login(const std::string& server_url, const std::string& email, const std::string& password);
Result<RefreshResp> refresh_tokens(const std::string& server_url, const std::string& refresh_token);
Result<ManifestResp> fetch_manifest(const std::string& server_url, const std::string& access_token);
Result<PushResp> push_batch(const std::string& server_url, const std::string& access_token, const PushReq& req);
Result<PullResp> pull_page(const std::string& server_url, const std::string& access_token, int64_t since_revision,
                           int64_t limit);
Result<std::string> fetch_media_blob(const std::string& server_url, const std::string& access_token,
                                     const std::string& media_id);

}  // namespace lumaret::cloud
