/*
 * Turns the text rows of SyncState into the link's address, revisions and status, and lays the
 * environment's settings over the built-in defaults. The environment is parsed at the first call
 * of cloud_env and then kept, so a variable changed later has no effect. A stored address wins
 * over the environment's, except when it is empty or the legacy one. Revisions and the
 * environment's seconds go through the same strict parser.
 */
#include "sync/config.h"

#include <cstdlib>
#include <mutex>

namespace lumaret {

namespace {
// Unset, empty, malformed and negative values all give nullopt, so "-5" or "10s" leaves the
// caller's default in place, while "0" is passed on.
std::optional<int64_t> env_seconds(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  auto n = parse_revision(v);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

CloudEnv read_env() {
  CloudEnv e;
  if (const char* url = std::getenv("LUMARET_CLOUD_URL"); url && *url) e.server_url = url;
  if (auto n = env_seconds("LUMARET_SYNC_INTERVAL_SECS")) e.sync_interval = std::chrono::seconds(*n);
  if (auto n = env_seconds("LUMARET_SYNC_CATCHUP_SECS")) e.catchup_wait = std::chrono::seconds(*n);
  // Unlike the two waits above, a timeout of 0 is ignored and leaves the field unset.
  if (auto n = env_seconds("LUMARET_CLOUD_TIMEOUT_SECS"); n && *n > 0) e.timeout = std::chrono::seconds(*n);
  return e;
}

std::mutex g_env_mu;
std::optional<CloudEnv> g_env;

// A missing row reads as 0 too, but a failed read stays an error, so a caller cannot take it for a
// link that has pulled or pushed nothing.
Result<int64_t> read_revision(sql::Connection& conn, const std::string& key) {
  LUMARET_ASSIGN(auto v, config_get(conn, key));
  if (!v) return int64_t{0};
  return parse_revision(*v).value_or(0);
}
}  // namespace

const CloudEnv& cloud_env() {
  std::lock_guard lk(g_env_mu);
  if (!g_env) g_env = read_env();
  return *g_env;
}

// Overwrites the object that references from cloud_env() point to, and the lock does not cover
// their later use: call it while no other thread reads the settings.
void set_cloud_env_for_tests(const CloudEnv& env) {
  std::lock_guard lk(g_env_mu);
  g_env = env;
}

std::string default_server_url() {
  const auto& env = cloud_env();
  return env.server_url ? *env.server_url : std::string(kDefaultServerUrl);
}

// The comparison is of exact text: the default address with a slash added is used as given.
std::string login_server_url(const std::string& given) {
  return given == kDefaultServerUrl ? default_server_url() : given;
}

std::optional<int64_t> parse_revision(const std::string& text) {
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  // Refuses the empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  // Accumulate negatively so that the smallest value fits.
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Division truncates toward zero, so this is the exact limit: at v = -922337203685477580 a
    // digit 8 still fits and gives INT64_MIN, while a 9 is refused.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    // INT64_MIN has no positive counterpart: 9223372036854775808 is accepted only with a minus
    // sign.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

Result<bool> is_linked(sql::Connection& conn) {
  LUMARET_ASSIGN(auto url, config_get(conn, "server_url"));
  if (!url) return false;
  LUMARET_ASSIGN(auto token, config_get(conn, "access_token"));
  return token.has_value();
}

std::string resolve_server_url(sql::Connection& conn) {
  auto stored = config_get(conn, "server_url");
  if (stored.ok() && *stored && !(*stored)->empty()) {
    if (**stored != kLegacyServerUrl) return **stored;
    // The environment's address is for this process only and is never stored.
    if (!cloud_env().server_url) (void)config_set(conn, "server_url", kDefaultServerUrl);
    return default_server_url();
  }
  return default_server_url();
}

Result<int64_t> read_last_pulled_revision(sql::Connection& conn) { return read_revision(conn, "last_pulled_revision"); }

Result<int64_t> read_last_pushed_revision(sql::Connection& conn) { return read_revision(conn, "last_pushed_revision"); }

CloudStatus read_cloud_status(sql::Connection& conn) {
  CloudStatus s;
  auto linked = is_linked(conn);
  s.linked = linked.ok() && *linked;
  // Shows the address as stored, without the replacement or default of resolve_server_url.
  if (auto url = config_get(conn, "server_url"); url.ok()) s.server_url = *url;
  if (auto email = config_get(conn, "user_email"); email.ok()) s.user_email = *email;
  if (auto r = read_last_pulled_revision(conn); r.ok()) s.last_pulled_revision = *r;
  if (auto r = read_last_pushed_revision(conn); r.ok()) s.last_pushed_revision = *r;
  return s;
}

void write_json(JsonWriter& w, const CloudStatus& s) {
  w.begin_object();
  w.field("linked", s.linked);
  w.field("server_url", s.server_url);
  w.field("user_email", s.user_email);
  w.field("last_pulled_revision", s.last_pulled_revision);
  w.field("last_pushed_revision", s.last_pushed_revision);
  w.end_object();
}

std::string serialize_cloud_status(const CloudStatus& s) {
  JsonWriter w;
  write_json(w, s);
  return w.take();
}

}  // namespace lumaret
