// Business-card recognition and the records it answers.
#include <charconv>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "commands/recognition.h"
#include "core/utf8.h"
#include "inputs/reader.h"
#include "install_id.h"
#include "lib/command.h"
#include "lib/runtime.h"
#include "sync/api.h"
#include "sync/config.h"

namespace lumaret {

using json = nlohmann::json;

namespace {

// Sends a business-card image to a recognition service, checks the JSON it answers and can write
// the result back out as JSON. The extract_card command reads credentials under the database lock,
// then decodes the image, posts it as a form and hands the body to read_ocr_result_json. That
// reader parses twice: a first pass finds where a syntax error sits, and a strict second pass
// feeds the typed readers. Those readers stop at the first bad member and return an error text, to
// which read_body adds a position. Voice replies go through the same two passes.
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
  // Has to run before the next test: the library's "while parsing object separator" also contains
  // "while parsing object", and a missing colon would otherwise be reported as a missing comma or
  // brace.
  if (what.find("object separator") != std::string::npos) return at_end ? "EOF while parsing an object" : "expected `:`";
  if (what.find("while parsing object") != std::string::npos)
    return at_end ? "EOF while parsing an object" : "expected `,` or `}`";
  if (what.find("while parsing array") != std::string::npos) return at_end ? "EOF while parsing a list" : "expected `,` or `]`";
  if (what.find("missing closing quote") != std::string::npos) return "EOF while parsing a string";
  if (at_end || what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  return "expected value";
}

Error invalid_type(const json& v, const std::string& expected) {
  return make_error(invalid_type_text(v, expected));
}

// The members of one record, by key or by position.
struct Members {
  // Held by reference, and the pointers from get and req point into it, so the parsed document
  // must outlive both.
  const json& j;
  const char* record;
  // Index i stands for both the key and the array slot. Reordering this list therefore changes
  // which element of a positional record a reader picks up.
  std::vector<const char*> names;
  // Must succeed before get or req is called: it rules out scalars and makes the length of an
  // array equal the number of names, which keeps every index in range. Six names and a
  // five-element array give "invalid length 5, expected ... with 6 elements". Keys of an object
  // are not compared here.
  Status check() const {
    if (j.is_object()) return ok_status();
    if (j.is_array()) {
      if (j.size() != names.size()) {
        std::string n = std::to_string(names.size());
        return make_error("invalid length " + std::to_string(j.size()) + ", expected " + record + " with " + n +
                          (names.size() == 1 ? " element" : " elements"));
      }
      return ok_status();
    }
    return invalid_type(j, record);
  }
  // Null only when an object lacks the key. A member that is present but holds JSON null comes
  // back as a real pointer, so callers must tell the two apart themselves.
  const json* get(size_t i) const {
    if (j.is_array()) return &j[i];
    auto it = j.find(names[i]);
    return it == j.end() ? nullptr : &*it;
  }
  // Demands presence, not a usable value: a JSON null passes here and is refused by the type
  // reader that follows.
  Result<const json*> req(size_t i) const {
    const json* v = get(i);
    if (!v) return make_error(std::string("missing field `") + names[i] + "`");
    return v;
  }
};

Result<std::string> text(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}
// An absent key and a JSON null both give an empty optional. An empty string stays a set value,
// and any other type is an error.
Result<std::optional<std::string>> opt_text(const json* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  LUMARET_ASSIGN(auto s, text(*v));
  return std::optional<std::string>(s);
}
Result<std::vector<std::string>> texts(const json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& e : v) {
    LUMARET_ASSIGN(auto s, text(e));
    out.push_back(std::move(s));
  }
  return out;
}

// A record with one member, so {"text":"a"} and ["a"] read the same, while a bare "a" is refused
// by check.
Result<OcrLine> read_line(const json& j) {
  Members m{j, ocr_line_expecting, {"text"}};
  LUMARET_TRY(m.check());
  OcrLine l;
  LUMARET_ASSIGN(auto t, m.req(0));
  LUMARET_ASSIGN(l.text, text(*t));
  return l;
}

Result<OcrFields> read_fields(const json& j) {
  Members m{j, ocr_fields_expecting, {"name", "company", "title", "email", "phone", "address"}};
  LUMARET_TRY(m.check());
  if (j.is_array())
    for (size_t i = 0; i < 6; ++i) LUMARET_TRY(m.req(i));
  OcrFields f;
  LUMARET_ASSIGN(f.name, opt_text(m.get(0)));
  LUMARET_ASSIGN(f.company, opt_text(m.get(1)));
  LUMARET_ASSIGN(f.title, opt_text(m.get(2)));
  LUMARET_ASSIGN(f.email, opt_text(m.get(3)));
  // Unlike its neighbours, this member may be neither absent nor null: {} fails here with "missing
  // field `phone`". An empty array is accepted.
  LUMARET_ASSIGN(auto phone, m.req(4));
  LUMARET_ASSIGN(f.phone, texts(*phone));
  LUMARET_ASSIGN(f.address, opt_text(m.get(5)));
  return f;
}

Result<OcrResult> read_result(const json& j) {
  Members m{j, ocr_result_expecting, {"raw_text", "lines", "fields", "avg_confidence", "langs", "langs_actual"}};
  LUMARET_TRY(m.check());
  OcrResult r;
  LUMARET_ASSIGN(auto raw, m.req(0));
  LUMARET_ASSIGN(r.raw_text, text(*raw));
  LUMARET_ASSIGN(auto lines, m.req(1));
  if (!lines->is_array()) return invalid_type(*lines, "a sequence");
  for (const auto& e : *lines) {
    LUMARET_ASSIGN(auto l, read_line(e));
    r.lines.push_back(std::move(l));
  }
  LUMARET_ASSIGN(auto fields, m.req(2));
  LUMARET_ASSIGN(r.fields, read_fields(*fields));
  LUMARET_ASSIGN(auto conf, m.req(3));
  // Integers count as numbers too, so a confidence of 1 is accepted like 1.0.
  if (!conf->is_number()) return invalid_type(*conf, "f32");
  r.avg_confidence = static_cast<float>(conf->get<double>());
  LUMARET_ASSIGN(auto langs, m.req(4));
  LUMARET_ASSIGN(r.langs, text(*langs));
  LUMARET_ASSIGN(auto actual, m.req(5));
  LUMARET_ASSIGN(r.langs_actual, texts(*actual));
  return r;
}

// T appears only in the return type and cannot be deduced, so callers name it. Exceptions from the
// parse or the reader end here as one fixed text.
template <class T, class F>
Result<T> read_body(std::string_view body, F&& read) {
  try {
    auto parsed = cloud::parse_strict_json(body);
    if (!parsed.ok()) {
      // Only a duplicate member gets here without a syntax exception.
      if (parsed.error_text().rfind("duplicate field", 0) == 0)
        return make_error(with_pos(parsed.error_text(), position_at(body, body.size())));
      return make_error(parsed.error_text());
    }
    auto r = read(*parsed);
    if (!r.ok()) {
      size_t end = body.find_last_not_of(" \t\r\n");
      return make_error(with_pos(r.error_text(), position_at(body, end == std::string_view::npos ? 0 : end + 1)));
    }
    return r;
  } catch (...) {
    return make_error("expected value at line 1 column 1");
  }
}

}  // namespace

Result<OcrResult> read_ocr_result_json(std::string_view body) {
  // Syntax errors carry their own position; parse once with exceptions to learn it.
  try {
    [[maybe_unused]] json probe = json::parse(body.begin(), body.end());
  } catch (const json::parse_error& e) {
    // The library counts bytes from one, syntax_message wants an index from zero, and position_at
    // wants a length, hence the minus and plus one. For "[1 2]" the library says 4, the index is 3
    // and the error lands on column 4.
    size_t byte = e.byte > 0 ? e.byte - 1 : 0;
    return make_error(with_pos(syntax_message(e.what(), body, byte), position_at(body, byte + 1)));
  } catch (const json::exception& e) {
    // A number too large for a double, such as 1e999, raises an exception that is not a
    // parse_error and has no byte offset, so its text goes out without a position added.
    return make_error(e.what());
  }
  return read_body<OcrResult>(body, read_result);
}

Result<std::string> read_voice_response_json(std::string_view body) {
  try {
    [[maybe_unused]] json probe = json::parse(body.begin(), body.end());
  } catch (const json::parse_error& e) {
    size_t byte = e.byte > 0 ? e.byte - 1 : 0;
    return make_error(with_pos(syntax_message(e.what(), body, byte), position_at(body, byte + 1)));
  } catch (const json::exception& e) {
    return make_error(e.what());
  }
  return read_body<std::string>(body, [](const json& j) -> Result<std::string> {
    // Looks up text alone; further keys in an object are not examined by this record.
    Members m{j, "struct VoiceResponse", {"text"}};
    LUMARET_TRY(m.check());
    LUMARET_ASSIGN(auto t, m.req(0));
    return text(*t);
  });
}

void write_ocr_fields_json(JsonWriter& w, const OcrFields& f) {
  w.begin_object();
  w.field("name", f.name);
  w.field("company", f.company);
  w.field("title", f.title);
  w.field("email", f.email);
  // Written even when the list is empty, because read_fields insists on the key.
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
  // JSON has no spelling for NaN or infinity. Note that read_result accepts only a number here, so
  // a record written with null cannot be read back.
  if (!std::isfinite(r.avg_confidence)) {
    w.null();
  } else {
    // The shortest text that reads back as the same single-precision value.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r.avg_confidence);
    std::string s(buf, res.ptr);
    // Keeps a whole number recognisable as floating point: 1 becomes "1.0", while "0.5" and
    // "1e+20" already carry a mark and stay as they are.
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
  // Without a comma the argument is taken as plain Base64 and returned untouched. Base64 has no
  // comma in its alphabet, so the first one can only end a data URL header, whose content is not
  // looked at.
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
  // A failed read of this key counts as having none, whereas a failed read of the access token
  // above fails the whole call. Empty stored values count as absent for both.
  auto sk = config_get(conn, "service_key");
  if (sk.ok() && *sk && !(*sk)->empty()) c.service_key = **sk;
  return c;
}

namespace {

cloud::HttpRequest recognition_request(const RecognitionCredentials& cred, const char* path, bool card) {
  cloud::HttpRequest req;
  req.url = cloud::trim_base(cred.server_url) + path;
  req.user_agent = false;
  req.timeout = cloud::request_timeout(std::chrono::seconds(60));
  // The access token wins for cards, and the else keeps a second Authorization header from being
  // added. Other requests use the service key even if a token is set; with neither, no
  // authorization is sent.
  if (card && cred.access_token) {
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

bool bad_header_value(const std::string& v) { return v.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// Shared by both recognitions: sends and turns every failure into one text.
Result<std::string> send_recognition(cloud::HttpRequest req, const char* request_prefix, const char* status_prefix) {
  // A CR or LF would end the header early in HTTP, so such a request is refused before anything is
  // sent.
  for (const auto& h : req.headers)
    if (bad_header_value(h)) return make_error(std::string(request_prefix) + "builder error");
  cloud::HttpResponse r = cloud::http_send(req);
  bool success = r.status >= 200 && r.status <= 299;
  // The order decides the wording: an unreadable body has its own text without a prefix, then come
  // the other transport failures, and the status is judged only once the exchange itself worked.
  if (r.failure == cloud::HttpFailure::body) return make_error("error decoding response body");
  if (r.failure != cloud::HttpFailure::none) return make_error(std::string(request_prefix) + cloud::failure_text(r));
  if (!success)
    return make_error(std::string(status_prefix) + " (" + cloud::status_text(r.status) + "): " + cloud::body_excerpt(req, r.body));
  return utf8::lossy(r.body);
}

Result<OcrResult> extract_card_request(const RecognitionCredentials& cred, const std::string& image_base64) {
  cloud::HttpRequest req = recognition_request(cred, "/api/cards/extract", true);
  auto bytes = decode_base64(card_base64_text(image_base64));
  if (!bytes.ok()) return make_error("decode base64: " + bytes.error_text());
  // The limit applies to the decoded bytes; the Base64 text is about a third longer.
  if (bytes->size() > kMaxCardBytes) return make_error("图片过大，请压缩到 10MB 以下");
  // The file name and type are fixed whatever the image format. The bytes are moved out, so
  // `bytes` must not be read afterwards.
  req.form = cloud::FormPart{"file", "card.png", "image/png", std::move(bytes).value()};
  LUMARET_ASSIGN(auto body, send_recognition(std::move(req), "ocr request failed: ", "ocr failed"));
  auto parsed = read_ocr_result_json(body);
  if (!parsed.ok()) return make_error("parse ocr response: " + parsed.error_text());
  return parsed;
}

}  // namespace lumaret

using namespace lumaret;

LUMARET_COMMANDS(ocr) {
  t.add_async(
      "extract_card",
      [](CommandCall& c, Responder respond) {
        auto image = c.text("image_base64");
        if (!image.ok()) return respond(Reply::error(image.error_text()));
        // The lock covers the reads only; the upload runs without it.
        auto cred = c.state().db->with(
            [](sql::Connection& conn) { return read_recognition_credentials(conn, true); });
        if (!cred.ok()) return respond(Reply::error(cred.error_text()));
        // Captures copies, since the job may run after this handler has returned and the call is
        // gone. Every path through it responds exactly once.
        auto job = [cred = *cred, image = *image, respond] {
          auto r = extract_card_request(cred, image);
          if (!r.ok()) return respond(Reply::error(r.error_text()));
          respond(Reply::json(write_ocr_result_json(*r)));
        };
        // Without a runtime the request runs on the calling thread and blocks it until the reply
        // is sent.
        if (c.state().runtime) c.state().runtime->spawn_blocking(std::move(job));
        else job();
      },
      Takes::db);
}
