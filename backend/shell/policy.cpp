/*
 * Sorts addresses by origin and scheme to decide where navigations go, and prepares text for logs,
 * scripts, notifications and forwarded arguments. The address checks share two helpers: one
 * matches the app's origin, the other extracts a lower-case scheme, empty when the text has none.
 * Apart from the policy string, which is built once and then only read, the functions keep no
 * state between calls. The last one runs a function on a separate thread and brings its exception
 * back to the caller.
 */
#include "shell/policy.h"

#include <pthread.h>

#include <exception>

#include "core/json_writer.h"
#include "host/startup.h"

namespace lumaret::shell {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The scheme in lower case, or empty when the text has none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    char c = uri[i];
    // Digits, '+', '-' and '.' count only after the first character, so "1a:x" has no scheme, and
    // neither has "/docs/a:b", where the slash fails first.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lower_ascii(uri.substr(0, colon));
}

bool starts_with_origin(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size()) return false;
  if (lower_ascii(uri.substr(0, origin.size())) != origin) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool is_external_scheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

bool is_app_uri(std::string_view uri) { return starts_with_origin(uri, kAppOrigin); }

std::string loggable_address(std::string_view uri) {
  std::string scheme = scheme_of(uri);
  if (scheme.empty()) return "<no scheme>";
  // The scheme has the same length as in the address, so this skips it and its colon.
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return scheme + ":";
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The port goes too; an IPv6 host keeps its brackets.
  size_t colon = authority.rfind(':');
  // A colon with a ']' after it lies inside an IPv6 host: "[::1]" stays whole, while "[::1]:8080"
  // loses ":8080".
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
    authority = authority.substr(0, colon);
  return scheme + "://" + lower_ascii(authority);
}

Navigation decide_navigation(std::string_view uri) {
  if (is_app_uri(uri)) return Navigation::Allow;
  std::string lower = lower_ascii(uri);
  if (lower == "about:blank" || lower == "about:srcdoc") return Navigation::Allow;
  // A blob address carries its creator's origin after the five characters of "blob:". With another
  // origin it falls through to Refuse, as blob is not an external scheme.
  if (lower.rfind("blob:", 0) == 0 && is_app_uri(std::string_view(uri).substr(5))) return Navigation::Allow;
  if (is_external_scheme(scheme_of(uri))) return Navigation::OpenExternal;
  return Navigation::Refuse;
}

// The app's own addresses are refused here too, since "app" is not an external scheme.
Navigation decide_new_window(std::string_view uri) {
  return is_external_scheme(scheme_of(uri)) ? Navigation::OpenExternal : Navigation::Refuse;
}

const std::string& content_security_policy() {
  // Scripts only from the app itself: the pages render user and converted Markdown, so inline
  // script and eval stay off. Inline styles are allowed (components set them), images may also be
  // data/blob URLs and stored media from the files scheme.
  static const std::string csp =
      "default-src 'self' app:; "
      "script-src 'self' app:; "
      "style-src 'self' app: 'unsafe-inline'; "
      "img-src 'self' app: files: data: blob:; "
      "media-src 'self' app: files: data: blob:; "
      "font-src 'self' app: data:; "
      "connect-src 'self' app: files:; "
      "worker-src 'self' app: blob:; "
      "object-src 'none'; "
      "frame-src 'none'; "
      "base-uri 'self'; "
      "form-action 'none'";
  return csp;
}

// The guard makes the script do nothing on a page that lacks the object. The event name is
// escaped, but the payload goes in as code and must be valid JSON; an empty one becomes null.
std::string event_script(std::string_view event, std::string_view payload_json) {
  std::string s = "window.__LUMARET__&&window.__LUMARET__._emit(";
  JsonWriter::escape_into(s, event);
  s += ',';
  s += payload_json.empty() ? std::string_view("null") : payload_json;
  s += ");";
  return s;
}

// One pass over the input, so the ampersands it writes are not escaped again: "<b>" becomes
// "&lt;b&gt;". Working by bytes leaves UTF-8 intact, because the bytes of multi-byte characters
// never equal these ASCII ones.
std::string notification_markup(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> absolute_document_args(const std::vector<std::string>& args,
                                                const std::filesystem::path& cwd) {
  std::vector<std::string> out = args;
  for (size_t i = 1; i < out.size(); ++i) {
    const std::string& a = out[i];
    if (a.empty() || !is_openable_document(a)) continue;
    std::filesystem::path p(a);
    if (p.is_absolute()) continue;
    // Normalizing works on the text alone and does not consult the disk: "../a.md" under
    // /home/u/docs becomes /home/u/a.md. The result is absolute only if cwd is.
    out[i] = (cwd / p).lexically_normal().string();
  }
  return out;
}

ShellConfig build_shell_config() {
  ShellConfig c;
  c.product_name = "Lumaret";
  c.version = "1.3.18";
  c.identifier = "com.lumaret.desktop";
  c.window_label = "main";
  c.window_title = "Lumaret";
  c.width = 1280;
  c.height = 820;
  c.start_page = "index.html";
  c.window_visible = true;
  return c;
}

namespace {
struct BigStackJob {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* big_stack_entry(void* p) {
  auto* job = static_cast<BigStackJob*>(p);
  try {
    (*job->fn)();
  } catch (...) {
    // An exception leaving a thread's start function would end the program, so it is stored for
    // the caller.
    job->error = std::current_exception();
  }
  return nullptr;
}
}  // namespace

// The job lives on the caller's stack, which is sound because the join outlasts the thread's use
// of it. After the join, its error can be read without a lock. A false answer means that fn never
// ran.
bool run_on_big_stack(const std::function<void()>& fn) {
  constexpr size_t kStack = 8u * 1024u * 1024u;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  BigStackJob job{&fn, nullptr};
  pthread_t th;
  bool created =
      pthread_attr_setstacksize(&attr, kStack) == 0 && pthread_create(&th, &attr, &big_stack_entry, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  pthread_join(th, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return true;
}

}  // namespace lumaret::shell
