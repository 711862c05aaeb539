/*
 * Talks to the cloud server: each operation builds an HttpRequest, sends it through http_send and
 * turns the answer into a record or an error. The JSON operations share exchange, which separates
 * transport failures, failure statuses and undecodable bodies into different error kinds; the
 * media download makes the same checks but returns raw bytes. Request bodies are written by hand,
 * while answers are checked against the record_spec tables. Text quoted from a failure answer goes
 * through body_excerpt, which relies on the request's headers and its secrets list to know what to
 * mask, so a credential placed in a body must also be put in that list.
 */
#include "sync/api.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/error_text.h"
#include "core/json_reader.h"
#include "core/utf8.h"
#include "install_id.h"
#include "sync/config.h"
#include "sync/curl_lib.h"

namespace lumaret::cloud {

using json = nlohmann::json;

// ---------------------------------------------------------------- HTTP

namespace {

// A usable absolute http(s) URL with a host; anything else is the client's "builder error".
bool url_is_usable(const CurlApi& curl, const std::string& url) {
  // Lets libcurl's own URL parser judge the address, so this check and the later transfer read it
  // by the same rules. An address without a scheme, such as "example.org/x", is refused because no
  // flag asks the parser to guess one.
  CURLU* u = curl.url();
  if (!u) return false;
  bool ok = curl.url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (ok) {
    // Both start as null because the second lookup is skipped when the first fails, and freeing
    // null does nothing in libcurl.
    char* scheme = nullptr;
    char* host = nullptr;
    ok = curl.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host &&
         (std::string(scheme) == "http" || std::string(scheme) == "https");
    curl.free(scheme);
    curl.free(host);
  }
  curl.url_cleanup(u);
  return ok;
}

// What the two libcurl callbacks gather during one transfer. http_send keeps it on its stack, so
// it must outlive easy_perform.
struct Exchange {
  std::string body;
  bool head_done = false;  // the head of the answer that will not be followed has fully arrived
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  // libcurl delivers the body in pieces of any size, so each is appended. Returning a count other
  // than size * n would make libcurl abort the transfer.
  static_cast<Exchange*>(user)->body.append(data, size * n);
  return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  // Each answer in a redirect chain begins with its own status line, which resets the state. For a
  // 302 followed by a 200, the 302's blank line sets head_done and its body is collected, then the
  // 200's status line discards both.
  if (line.rfind("HTTP/", 0) == 0) {
    ex->head_done = false;
    ex->body.clear();  // a followed redirect's body is not the answer
  } else if (line == "\r\n" || line == "\n") {
    ex->head_done = true;
  }
  return size * n;
}

// One deleter for the three kinds of libcurl handle, calling through the loaded function table. It
// keeps only a pointer, so the table must outlive the handles.
struct CurlFree {
  const CurlApi* curl;
  void operator()(CURL* c) const { curl->easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl->slist_free_all(l); }
  void operator()(curl_mime* m) const { curl->mime_free(m); }
};

}  // namespace

HttpResponse http_send(const HttpRequest& req) {
  HttpResponse out;
  out.url = req.url;
  auto loaded = curl_api();
  if (!loaded.ok()) {
    out.failure = HttpFailure::library;
    out.detail = loaded.error_text();
    return out;
  }
  // The function table comes from a library loaded at run time, so each libcurl call below goes
  // through it rather than through linked symbols.
  const CurlApi& curl = **loaded;
  const CurlFree release{&curl};
  if (!url_is_usable(curl, req.url)) {
    out.failure = HttpFailure::builder;
    return out;
  }
  std::unique_ptr<CURL, CurlFree> h(curl.easy_init(), release);
  if (!h) {
    out.failure = HttpFailure::builder;
    return out;
  }
  CURL* c = h.get();
  Exchange ex;
  std::unique_ptr<curl_slist, CurlFree> headers(nullptr, release);
  // slist_append returns the head of the list, normally the same pointer it was given. Ownership
  // is released first, because reset would otherwise free the list that is still in use.
  auto add_header = [&](const std::string& hd) { headers.reset(curl.slist_append(headers.release(), hd.c_str())); };
  for (const auto& hd : req.headers) add_header(hd);
  // A large body would otherwise wait for the server's "100 Continue".
  add_header("Expect:");

  curl.easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
  // several threads.
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Limits the whole transfer, redirects and body included, in seconds. libcurl takes 0 as no
  // limit.
  curl.easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(req.timeout.count()));
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Applies the same restriction to redirect targets, so an answer cannot send the transfer on to
  // another protocol such as file or ftp.
  curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // libcurl drops a custom Authorization header when a redirect changes host, port or scheme.
  curl.easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &ex);
  curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  if (req.user_agent) curl.easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);

  std::unique_ptr<curl_mime, CurlFree> mime(nullptr, release);
  // Only "GET" is told apart; any other method text is sent as a POST. A form takes precedence
  // over json_body when both are set, and a GET ignores both.
  if (req.method == "GET") {
    curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.form) {
    mime.reset(curl.mime_init(c));
    curl_mimepart* part = curl.mime_addpart(mime.get());
    curl.mime_name(part, req.form->name.c_str());
    curl.mime_filename(part, req.form->filename.c_str());
    curl.mime_type(part, req.form->content_type.c_str());
    // mime_data copies the bytes, and the explicit size lets them contain zero bytes. The form
    // itself must stay alive until easy_perform returns, which the mime pointer ensures.
    curl.mime_data(part, req.form->bytes.data(), req.form->bytes.size());
    curl.easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  } else {
    curl.easy_setopt(c, CURLOPT_POST, 1L);
    if (req.json_body) {
      add_header("Content-Type: application/json");
      // POSTFIELDS keeps a pointer and makes no copy, so the text must stay unchanged in req until
      // the transfer ends. The explicit size spares libcurl from measuring it as a C string.
      curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.json_body->size()));
      curl.easy_setopt(c, CURLOPT_POSTFIELDS, req.json_body->data());
    } else {
      // A request without a body names no type for it (libcurl would add a form type of its own).
      add_header("Content-Type:");
      curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl.easy_setopt(c, CURLOPT_POSTFIELDS, "");
    }
  }
  // Handed over after the branches above, which may still append a content type.
  curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl.easy_perform(c);
  long status = 0;
  curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.status = status;
  // The body is passed on only for a complete transfer; a partly received one is dropped with ex.
  if (rc == CURLE_OK) {
    out.body = std::move(ex.body);
    return out;
  }
  // Classifies a failed transfer. If the connection breaks after a complete 500 head, the result
  // is `body` with status 500, so callers can still report the status. If it times out before any
  // head, the result is `send`, and status is set to 0 so that no earlier interim or redirect code
  // looks like an answer.
  if (rc == CURLE_TOO_MANY_REDIRECTS) {
    out.failure = HttpFailure::redirect;
  } else if (ex.head_done && status >= 200) {
    out.failure = HttpFailure::body;
  } else {
    out.failure = HttpFailure::send;
    out.status = 0;
  }
  return out;
}

// Only the failures that name an address quote it, and then clipped. A response without a failure
// gives the empty text.
std::string failure_text(const HttpResponse& r) {
  switch (r.failure) {
    case HttpFailure::builder: return "builder error";
    case HttpFailure::send: return "error sending request for url (" + clip_quoted(r.url) + ")";
    case HttpFailure::redirect: return "error following redirect for url (" + clip_quoted(r.url) + ")";
    case HttpFailure::body: return "error decoding response body";
    case HttpFailure::library: return r.detail;
    case HttpFailure::none: break;
  }
  return "";
}

std::string status_text(long status) {
  // clang-format off
  static const std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
      {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"}};
  // clang-format on
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status) + " <unknown status code>";
}

// A secret this long is masked wherever it stands, even inside a longer word.
constexpr size_t kSecretMaskedAnywhere = 8;

// Works in a fixed order: repair the encoding, mask the given secrets, mask bearer tokens, then
// clip. Clipping earlier could cut a secret in two, and the remaining piece would no longer match.
std::string body_excerpt(std::string_view body, const std::vector<std::string>& secrets) {
  std::string text = utf8::lossy(body);
  // What identifies a secret: the secret standing as a value of its own, not glued to letters or
  // digits on either side (a password "p" leaves "bad password" alone), or anywhere once it is long
  // enough that no ordinary word holds it by chance.
  auto word_char = [](char c) {
    // Bytes of 0x80 and above belong to multi-byte UTF-8 characters and count as letters, so a
    // short secret next to an accented letter is treated as part of a word.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (static_cast<unsigned char>(c) & 0x80);
  };
  auto replace_all = [&](std::string_view secret) {
    const bool anywhere = secret.size() >= kSecretMaskedAnywhere;
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) {
      const size_t end = at + secret.size();
      // A side is a boundary at the end of the text, beside a non-word character, or where the
      // secret itself ends in one. With secret "p" in {"password":"p"}, the p at index 2 is
      // followed by "a" and stays, while the p at index 13 stands between quotes and becomes
      // "***".
      const bool alone = (at == 0 || !word_char(text[at - 1]) || !word_char(secret.front())) &&
                         (end == text.size() || !word_char(text[end]) || !word_char(secret.back()));
      if (!anywhere && !alone) {
        // Advances one byte rather than the secret's length, so an overlapping occurrence is still
        // found.
        ++at;
        continue;
      }
      text.replace(at, secret.size(), "***");
      // Continues behind the three asterisks. Searching from the mask itself would never end for a
      // secret such as "*".
      at += 3;
    }
  };
  // Secrets are replaced in the order given, so a caller of this overload should pass longer ones
  // first. An empty one is skipped because it would match at each position and keep the loop
  // running.
  for (const auto& s : secrets)
    if (!s.empty()) replace_all(s);
  // Tokens the request did not carry (one the server issued, or another client's) go the same way.
  for (const char* word : {"Bearer ", "bearer ", "BEARER "}) {
    const size_t len = std::char_traits<char>::length(word);
    for (size_t at = 0; (at = text.find(word, at)) != std::string::npos;) {
      // The token runs to the next blank, quote, comma, closing brace or line end: "Bearer
      // abc.def" inside quotes becomes "Bearer ***" with the closing quote intact. A token already
      // masked above comes out unchanged.
      size_t start = at + len, end = start;
      while (end < text.size() && text[end] != ' ' && text[end] != '"' && text[end] != '\'' && text[end] != '\r' &&
             text[end] != '\n' && text[end] != '\t' && text[end] != ',' && text[end] != '}')
        ++end;
      text.replace(start, end - start, "***");
      at = start + 3;
    }
  }
  return clip_quoted(text);
}

std::string body_excerpt(const HttpRequest& req, std::string_view body) {
  // Starts from the body credentials and adds those found in the headers, so operations that send
  // only an access token need not list it themselves.
  std::vector<std::string> secrets = req.secrets;
  for (const auto& h : req.headers) {
    size_t colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string name = h.substr(0, colon);
    // Header names are case-insensitive in HTTP, so the name is lowered before it is compared.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "authorization" && name != "x-service-key") continue;
    std::string value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    secrets.push_back(value);
    // The bare token is added as well, since a server may echo it without the scheme. "Bearer abc"
    // contributes both "Bearer abc" and "abc".
    if (value.rfind("Bearer ", 0) == 0) secrets.push_back(value.substr(7));
  }
  // The longest first, so a value that holds another is replaced whole.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return body_excerpt(body, secrets);
}

std::string trim_base(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::chrono::seconds request_timeout(std::chrono::seconds fallback) {
  // A configured time-out wins even when the fallback is longer.
  const auto& env = cloud_env();
  return env.timeout ? *env.timeout : fallback;
}

// ---------------------------------------------------------------- records

// The answers' tables. An answer is checked member by member in declaration order, and an array
// form must have exactly the record's length.
using namespace fields;

// Functions cannot be overloaded on their return type, so the type_identity argument selects the
// record. The table is a function-local static, built once on first use and safe to reach from
// several threads; the returned reference stays valid until the program ends.
const RecordSpec<LoginResp>& record_spec(std::type_identity<LoginResp>) {
  using T = LoginResp;
  static const RecordSpec<T> spec{
      "LoginResp",
      {
          required<&T::access_token>("access_token"),
          required<&T::refresh_token>("refresh_token"),
          required<&T::user_id>("user_id"),
          required<&T::device_id>("device_id"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<RefreshResp>& record_spec(std::type_identity<RefreshResp>) {
  using T = RefreshResp;
  // An answer without refresh_token is accepted and gives nullopt, leaving the caller to decide
  // what to do with the token it already holds. A missing access_token fails the read.
  static const RecordSpec<T> spec{
      "RefreshResp",
      {
          required<&T::access_token>("access_token"),
          optional<&T::refresh_token>("refresh_token"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<ManifestResp>& record_spec(std::type_identity<ManifestResp>) {
  using T = ManifestResp;
  // last_updated may be absent, but both numbers are required, so their zero defaults never stand
  // in for a value the server left out.
  static const RecordSpec<T> spec{
      "ManifestResp",
      {
          required<&T::schema_version>("schema_version"),
          required<&T::server_revision>("server_revision"),
          optional<&T::last_updated>("last_updated"),
      },
      Checking::by_member,
  };
  return spec;
}

// `data` is taken whatever its shape; applying a change decides what it needs.
const RecordSpec<ChangeRow>& record_spec(std::type_identity<ChangeRow>) {
  using T = ChangeRow;
  static const RecordSpec<T> spec{
      "ChangeRow",
      {
          required<&T::kind>("kind"),
          required<&T::op>("op"),
          required<&T::row_id>("row_id"),
          optional<&T::data>("data"),
          required<&T::revision>("revision"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<PullResp>& record_spec(std::type_identity<PullResp>) {
  using T = PullResp;
  // has_more and latest_revision are required even when rows is empty, so a caller can tell a
  // finished pull from an incomplete answer.
  static const RecordSpec<T> spec{
      "PullResp",
      {
          required<&T::rows>("rows"),
          required<&T::latest_revision>("latest_revision"),
          required<&T::has_more>("has_more"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<Conflict>& record_spec(std::type_identity<Conflict>) {
  using T = Conflict;
  static const RecordSpec<T> spec{
      "Conflict",
      {
          required<&T::kind>("kind"),
          required<&T::row_id>("row_id"),
          required<&T::reason>("reason"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<PushResp>& record_spec(std::type_identity<PushResp>) {
  using T = PushResp;
  // Accepted and conflicting rows come in separate lists, and both must be present, even if empty.
  // Conflict has its own table above.
  static const RecordSpec<T> spec{
      "PushResp",
      {
          required<&T::accepted>("accepted"),
          required<&T::conflicts>("conflicts"),
          required<&T::server_revision>("server_revision"),
      },
      Checking::by_member,
  };
  return spec;
}

namespace {

template <class T>
Result<T> read_answer(std::string_view body) {
  // Malformed JSON ends here with the parser's error; only a parsed value is checked against the
  // record's table.
  LUMARET_ASSIGN(json j, parse_strict_json(body));
  return record_spec(std::type_identity<T>{}).read(j);
}

}  // namespace

// These named readers give the template a plain function for each record, which the operations
// pass to exchange.
Result<LoginResp> read_login_resp(std::string_view body) { return read_answer<LoginResp>(body); }
Result<RefreshResp> read_refresh_resp(std::string_view body) { return read_answer<RefreshResp>(body); }
Result<ManifestResp> read_manifest_resp(std::string_view body) { return read_answer<ManifestResp>(body); }
Result<PullResp> read_pull_resp(std::string_view body) { return read_answer<PullResp>(body); }
Result<PushResp> read_push_resp(std::string_view body) { return read_answer<PushResp>(body); }

// nlohmann keeps insertion order only in ordered_json; these records are written by hand so that
// their keys keep the record's order, and non-ASCII text stays UTF-8.
namespace {
// Returns the text with its surrounding quotes and JSON escapes. nlohmann's dump throws on invalid
// UTF-8, so callers must pass valid text.
std::string q(const std::string& s) { return json(s).dump(); }
}  // namespace

// The password stands in the body as plain JSON text, which is why login also lists it in the
// request's secrets.
std::string login_req_json(const std::string& email, const std::string& password, const std::string& install_id) {
  return "{\"email\":" + q(email) + ",\"password\":" + q(password) + ",\"device\":{\"name\":" + q(kDeviceName) +
         ",\"os\":" + q(kClientOs) + ",\"app_version\":" + q(kAppVersion) + ",\"install_id\":" + q(install_id) + "}}";
}

std::string refresh_req_json(const std::string& refresh_token) {
  return "{\"refresh_token\":" + q(refresh_token) + "}";
}

// Both keys are written even without a limit: (42, 100) gives {"since_revision":42,"limit":100},
// and without a limit the second value is null.
std::string pull_req_json(int64_t since_revision, std::optional<int64_t> limit) {
  return "{\"since_revision\":" + std::to_string(since_revision) +
         ",\"limit\":" + (limit ? std::to_string(*limit) : std::string("null")) + "}";
}

// Rows are grouped under their kind. One entity "k" without rows for device "d" gives
// {"device_id":"d","entities":[{"kind":"k","rows":[]}]}; the commas go before each element except
// the first.
std::string push_req_json(const PushReq& req) {
  std::string out = "{\"device_id\":" + q(req.device_id) + ",\"entities\":[";
  for (size_t i = 0; i < req.entities.size(); ++i) {
    if (i) out += ",";
    out += "{\"kind\":" + q(req.entities[i].kind) + ",\"rows\":[";
    for (size_t k = 0; k < req.entities[i].rows.size(); ++k) {
      if (k) out += ",";
      // Row objects are std::map based: keys come out in ascending byte order.
      out += req.entities[i].rows[k].dump();
    }
    out += "]}";
  }
  return out + "]}";
}

// ---------------------------------------------------------------- operations

namespace {

// Shared setup for the operations. Without a token no Authorization header is sent, and without a
// body a POST goes out empty, as fetch_manifest does.
HttpRequest request(const std::string& url, const std::optional<std::string>& token, std::optional<std::string> body,
                    const char* method = "POST") {
  HttpRequest req;
  req.method = method;
  req.url = url;
  if (token) req.headers.push_back("Authorization: Bearer " + *token);
  req.json_body = std::move(body);
  req.timeout = request_timeout(std::chrono::seconds(30));
  return req;
}

// Sends the request and reads its answer as a record; a failure status quotes an excerpt of the body.
template <class T, class Reader>
Result<T> exchange(const HttpRequest& req, const char* what, Reader&& read) {
  HttpResponse r = http_send(req);
  bool success = r.status >= 200 && r.status <= 299;
  // A broken body is a transport error only when the status promised success. With status 500 the
  // status matters more, so the code falls through to the next check and reports it with an empty
  // excerpt.
  if (r.failure != HttpFailure::none && !(r.failure == HttpFailure::body && !success))
    return make_error(ErrorKind::io, failure_text(r));
  if (!success) {
    std::string text = r.failure == HttpFailure::none ? body_excerpt(req, r.body) : std::string();
    return make_error(ErrorKind::failed, std::string(what) + " failed (" + status_text(r.status) + "): " + text);
  }
  auto v = read(r.body);
  // The reader's detailed reason is replaced by the same text a broken transfer gives; the error
  // kind, invalid_input against io, still tells them apart.
  if (!v.ok()) return make_error(ErrorKind::invalid_input, "error decoding response body");
  return v;
}

}  // namespace

Result<LoginResp> login(const std::string& server_url, const std::string& email, const std::string& password) {
  std::string url = trim_base(server_url) + "/api/auth/login";
  LUMARET_ASSIGN(const CurlApi* curl, curl_api());
  // http_send would refuse the address too, but checking here comes before
  // get_or_create_install_id runs, and reports invalid_input instead of io.
  if (!url_is_usable(*curl, url)) return make_error(ErrorKind::invalid_input, "builder error");
  HttpRequest req = request(url, std::nullopt, login_req_json(email, password, get_or_create_install_id()));
  req.secrets = {password};
  return exchange<LoginResp>(req, "login", read_login_resp);
}

Result<RefreshResp> refresh_tokens(const std::string& server_url, const std::string& refresh_token) {
  HttpRequest req = request(trim_base(server_url) + "/api/auth/refresh", std::nullopt, refresh_req_json(refresh_token));
  // This token travels in the body and not in a header, so body_excerpt can learn of it only from
  // this list.
  req.secrets = {refresh_token};
  return exchange<RefreshResp>(req, "refresh", read_refresh_resp);
}

Result<ManifestResp> fetch_manifest(const std::string& server_url, const std::string& access_token) {
  // Passes neither a body nor a method, so the request is a POST with an empty body.
  return exchange<ManifestResp>(request(trim_base(server_url) + "/api/sync/manifest", access_token, std::nullopt),
                                "manifest", read_manifest_resp);
}

Result<PushResp> push_batch(const std::string& server_url, const std::string& access_token, const PushReq& req) {
  return exchange<PushResp>(request(trim_base(server_url) + "/api/sync/push", access_token, push_req_json(req)), "push",
                            read_push_resp);
}

// Makes one request and does not loop. Asking again from a later revision while has_more is set is
// up to the caller.
Result<PullResp> pull_page(const std::string& server_url, const std::string& access_token, int64_t since_revision,
                           int64_t limit) {
  return exchange<PullResp>(
      request(trim_base(server_url) + "/api/sync/pull", access_token, pull_req_json(since_revision, limit)), "pull",
      read_pull_resp);
}

namespace {
// One path segment of an address: everything but the unreserved characters is percent-encoded, so a
// value from the server can neither climb out of its place ("/", "..") nor start a query or fragment.
std::string path_segment(std::string_view value) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so the shift below gives a valid index
  // from 0 to 15.
  for (unsigned char c : value) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Dots stay in a name such as "a.b" but are encoded when they are the whole value: ".."
    // becomes "%2E%2E". A slash, 0x2F, becomes "%2F".
    if (alnum || c == '-' || c == '_' || c == '~' || (c == '.' && value != "." && value != "..")) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
}  // namespace

Result<std::string> fetch_media_blob(const std::string& server_url, const std::string& access_token,
                                     const std::string& media_id) {
  // The one GET among the operations. The answer is raw bytes, so it bypasses exchange and its
  // record readers.
  HttpResponse r = http_send(request(trim_base(server_url) + "/api/media/" + path_segment(media_id) + "/blob",
                                     access_token, std::nullopt, "GET"));
  bool success = r.status >= 200 && r.status <= 299;
  if (r.failure != HttpFailure::none && !(r.failure == HttpFailure::body && !success))
    return make_error(ErrorKind::io, failure_text(r));
  // Unlike exchange, this error quotes nothing from the body.
  if (!success) return make_error(ErrorKind::failed, "media blob fetch failed (" + status_text(r.status) + ")");
  // A member of a local is not moved implicitly on return; without std::move the whole blob would
  // be copied.
  return std::move(r.body);
}

}  // namespace lumaret::cloud
