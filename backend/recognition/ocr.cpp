// Business-card recognition: the records of a recognised card, and the upload shared with voice.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/utf8.h"
#include "install_id.h"
#include "recognition/recognition.h"
#include "sync/api.h"
#include "sync/config.h"

namespace lumaret {

using json = nlohmann::json;

namespace {

struct Pos {
  size_t line = 1, column = 0;
};

Pos position_at(std::string_view body, size_t byte) {
  Pos p;
  for (size_t i = 0; i < byte && i < body.size(); ++i) {
    if (body[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

std::string with_pos(const std::string& msg, Pos p) {
  return msg + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

// nlohmann's syntax errors said the way the rest of the program's readers say them.
std::string syntax_message(const std::string& what, std::string_view body, size_t byte) {
  bool at_end = byte >= body.size();
  if (what.find("expected end of input") != std::string::npos) return "trailing characters";
  if (what.find("number") != std::string::npos && what.find("invalid") != std::string::npos) return "invalid number";
  if (what.find("object separator") != std::string::npos)
    return at_end ? "EOF while parsing an object" : "expected `:`";
  if (what.find("while parsing object") != std::string::npos)
    return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
  if (what.find("while parsing array") != std::string::npos)
    return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
  if (what.find("missing closing quote") != std::string::npos) return "EOF while parsing a string";
  if (at_end || what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  return "expected value";
}

// Reads a whole answer body as the record T: a syntax error with its own position, a key given
// twice or a record's fault with the position of the body's end.
template <class T>
Result<T> read_body(std::string_view body) {
  // Syntax errors carry their own position; parse once with exceptions to learn it.
  try {
    [[maybe_unused]] json probe = json::parse(body.begin(), body.end());
  } catch (const json::parse_error& e) {
    size_t byte = e.byte > 0 ? e.byte - 1 : 0;
    return make_error(ErrorKind::invalid_input,
                      with_pos(syntax_message(e.what(), body, byte), position_at(body, byte + 1)));
  } catch (const json::exception& e) {
    return make_error(ErrorKind::invalid_input, e.what());
  }
  try {
    // The body parsed above, so the strict parse fails only for a key given twice, which is told
    // with the position of the body's end.
    auto parsed = parse_strict_json(body);
    if (!parsed.ok())
      return make_error(ErrorKind::invalid_input, with_pos(parsed.error_text(), position_at(body, body.size())));
    auto r = record_spec(std::type_identity<T>{}).read(*parsed);
    if (!r.ok()) {
      size_t end = body.find_last_not_of(" \t\r\n");
      return make_error(ErrorKind::invalid_input,
                        with_pos(r.error_text(), position_at(body, end == std::string_view::npos ? 0 : end + 1)));
    }
    return r;
  } catch (...) {
    return make_error(ErrorKind::invalid_input, "expected value at line 1 column 1");
  }
}

}  // namespace

// The answers' tables: checked member by member in declaration order, and an array form must
// have exactly the record's length (the optional texts of OcrFields included).
using namespace fields;

const RecordSpec<OcrLine>& record_spec(std::type_identity<OcrLine>) {
  static const RecordSpec<OcrLine> spec{"OcrLine", {required<&OcrLine::text>("text")}, Checking::by_member};
  return spec;
}

const RecordSpec<OcrFields>& record_spec(std::type_identity<OcrFields>) {
  using T = OcrFields;
  static const RecordSpec<T> spec{
      "OcrFields",
      {
          optional<&T::name>("name"),
          optional<&T::company>("company"),
          optional<&T::title>("title"),
          optional<&T::email>("email"),
          required<&T::phone>("phone"),
          optional<&T::address>("address"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<OcrResult>& record_spec(std::type_identity<OcrResult>) {
  using T = OcrResult;
  static const RecordSpec<T> spec{
      "OcrResult",
      {
          required<&T::raw_text>("raw_text"),
          required<&T::lines>("lines"),
          required<&T::fields>("fields"),
          required<&T::avg_confidence>("avg_confidence"),
          required<&T::langs>("langs"),
          required<&T::langs_actual>("langs_actual"),
      },
      Checking::by_member,
  };
  return spec;
}

const RecordSpec<VoiceResponse>& record_spec(std::type_identity<VoiceResponse>) {
  static const RecordSpec<VoiceResponse> spec{
      "VoiceResponse", {required<&VoiceResponse::text>("text")}, Checking::by_member};
  return spec;
}

Result<OcrResult> read_ocr_result_json(std::string_view body) { return read_body<OcrResult>(body); }

Result<std::string> read_voice_response_json(std::string_view body) {
  LUMARET_ASSIGN(VoiceResponse r, read_body<VoiceResponse>(body));
  return std::move(r.text);
}

void write_ocr_fields_json(JsonWriter& w, const OcrFields& f) {
  w.begin_object();
  w.field("name", f.name);
  w.field("company", f.company);
  w.field("title", f.title);
  w.field("email", f.email);
  w.key("phone");
  w.begin_array();
  for (const auto& p : f.phone) w.value(p);
  w.end_array();
  w.field("address", f.address);
  w.end_object();
}

void write_ocr_line_json(JsonWriter& w, const OcrLine& l) {
  w.begin_object();
  w.field("text", l.text);
  w.end_object();
}

void write_json(JsonWriter& w, const OcrFields& f) { write_ocr_fields_json(w, f); }
void write_json(JsonWriter& w, const OcrLine& l) { write_ocr_line_json(w, l); }

std::string write_ocr_result_json(const OcrResult& r) {
  JsonWriter w;
  w.begin_object();
  w.field("raw_text", r.raw_text);
  w.key("lines");
  w.begin_array();
  for (const auto& l : r.lines) write_ocr_line_json(w, l);
  w.end_array();
  w.key("fields");
  write_ocr_fields_json(w, r.fields);
  w.key("avg_confidence");
  if (!std::isfinite(r.avg_confidence)) {
    w.null();
  } else {
    // The shortest text that reads back as the same single-precision value.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r.avg_confidence);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    w.raw(s);
  }
  w.field("langs", r.langs);
  w.key("langs_actual");
  w.begin_array();
  for (const auto& l : r.langs_actual) w.value(l);
  w.end_array();
  w.end_object();
  return w.take();
}

namespace {
// The spaces a card's data URL may carry after the comma: ASCII white space, U+0085, NBSP, the line
// and paragraph separators and the ideographic space. Narrower than White_Space (the data URL reader
// of avatars trims all of it): the other spaces have never been taken off a card, so such a card
// stays refused as bad Base64.
bool card_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029 || c == 0x3000;
}
}  // namespace

std::string card_base64_text(std::string_view arg) {
  size_t comma = arg.find(',');
  if (comma == std::string_view::npos) return std::string(arg);
  std::string_view rest = arg.substr(comma + 1);
  return std::string(utf8::trim_start(rest, {.space = card_space}));
}

Result<RecognitionCredentials> read_recognition_credentials(sql::Connection& conn, bool with_access_token) {
  RecognitionCredentials c;
  c.server_url = resolve_server_url(conn);
  if (with_access_token) {
    LUMARET_ASSIGN(auto at, config_get(conn, "access_token"));
    if (at && !at->empty()) c.access_token = *at;
  }
  auto sk = config_get(conn, "service_key");
  if (sk.ok() && *sk && !(*sk)->empty()) c.service_key = **sk;
  return c;
}

cloud::HttpRequest recognition_request(const RecognitionCredentials& cred, const char* path, bool send_access_token) {
  cloud::HttpRequest req;
  req.url = cloud::trim_base(cred.server_url) + path;
  req.user_agent = false;
  req.timeout = cloud::request_timeout(std::chrono::seconds(60));
  if (send_access_token && cred.access_token) {
    req.headers.push_back("Authorization: Bearer " + *cred.access_token);
  } else if (cred.service_key) {
    req.headers.push_back("X-Service-Key: " + *cred.service_key);
    req.headers.push_back("Authorization: Bearer " + *cred.service_key);
  }
  req.headers.push_back("X-Install-Id: " + get_or_create_install_id());
  req.headers.push_back("X-Client-Platform: desktop");
  req.headers.push_back(std::string("X-Client-OS: ") + cloud::kClientOs);
  req.headers.push_back(std::string("X-App-Version: ") + cloud::kAppVersion);
  return req;
}

namespace {

bool bad_header_value(const std::string& v) { return v.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Shared by both recognitions: sends and turns every failure into one text.
Result<std::string> send_recognition(cloud::HttpRequest req, const char* request_prefix, const char* status_prefix) {
  for (const auto& h : req.headers)
    if (bad_header_value(h)) return make_error(ErrorKind::invalid_input, std::string(request_prefix) + "builder error");
  cloud::HttpResponse r = cloud::http_send(req);
  bool success = r.status >= 200 && r.status <= 299;
  if (r.failure == cloud::HttpFailure::body)
    return make_error(ErrorKind::invalid_input, "error decoding response body");
  if (r.failure != cloud::HttpFailure::none)
    return make_error(ErrorKind::io, std::string(request_prefix) + cloud::failure_text(r));
  if (!success)
    return make_error(ErrorKind::failed, std::string(status_prefix) + " (" + cloud::status_text(r.status) +
                                             "): " + cloud::body_excerpt(req, r.body));
  return utf8::lossy(r.body);
}

Result<OcrResult> extract_card_request(const RecognitionCredentials& cred, const std::string& image_base64) {
  cloud::HttpRequest req = recognition_request(cred, "/api/cards/extract", true);
  auto bytes = decode_base64(card_base64_text(image_base64));
  if (!bytes.ok()) return prefixed("decode base64: ", bytes.error());
  if (bytes->size() > kMaxCardBytes) return make_error(ErrorKind::invalid_input, "图片过大，请压缩到 10MB 以下");
  req.form = cloud::FormPart{"file", "card.png", "image/png", std::move(bytes).value()};
  LUMARET_ASSIGN(auto body, send_recognition(std::move(req), "ocr request failed: ", "ocr failed"));
  auto parsed = read_ocr_result_json(body);
  if (!parsed.ok()) return prefixed("parse ocr response: ", parsed.error());
  return parsed;
}

}  // namespace lumaret
