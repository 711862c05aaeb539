/*
 * Parses an accept attribute and builds file chooser filters from it. parse_accept splits the text
 * into lower-cased, unique extensions and MIME types, and both later steps rely on that form:
 * same_mime_types compares the MIME types with a chooser request, and chooser_filters adds the
 * extensions known for them and turns each into a glob. The only shared state is a constant table.
 */
#include "shell/accept_list.h"

#include <algorithm>
#include <utility>

namespace lumaret::shell {

namespace {

// The extensions of the MIME types a page is likely to ask for. A type missing here still filters
// through the system's MIME database; this only adds name patterns beside it.
struct KnownType {
  // The views point at string literals, which live as long as the program. Entries must be lower
  // case, because they are compared with lower-cased input.
  std::string_view mime;
  std::vector<std::string_view> extensions;
};
const std::vector<KnownType>& known_types() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<KnownType> types = {
      {"text/csv", {"csv"}},
      {"text/vcard", {"vcf", "vcard"}},
      {"text/x-vcard", {"vcf", "vcard"}},
      {"text/plain", {"txt"}},
      {"text/markdown", {"md", "markdown"}},
      {"text/html", {"html", "htm"}},
      {"application/json", {"json"}},
      {"application/pdf", {"pdf"}},
      {"image/png", {"png"}},
      {"image/jpeg", {"jpg", "jpeg"}},
      {"image/webp", {"webp"}},
      {"image/gif", {"gif"}},
      {"image/bmp", {"bmp"}},
      {"image/svg+xml", {"svg"}},
      {"image/avif", {"avif"}},
  };
  return types;
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 text pass through intact.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An extension may hold any character but separators, blanks and glob syntax.
bool valid_extension(std::string_view ext) {
  if (ext.empty()) return false;
  return std::none_of(ext.begin(), ext.end(), [](char c) {
    // Without the cast, bytes of UTF-8 text would be negative where char is signed and be refused
    // as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == '/' || c == '\\' || c == '*' || c == '?' ||
           c == '[' || c == ']' || c == 0x7f;
  });
}

bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Neither ';' nor '/' is in the set, so "text/html;charset=utf-8" and "a/b/c" are not valid MIME
  // types.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "type/subtype" of token characters, the subtype possibly "*".
bool valid_mime(std::string_view m) {
  size_t slash = m.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == m.size()) return false;
  std::string_view type = m.substr(0, slash), sub = m.substr(slash + 1);
  auto all_tokens = [](std::string_view s) { return std::all_of(s.begin(), s.end(), token_char); };
  return all_tokens(type) && all_tokens(sub) && type != "*";
}

void add_unique(std::vector<std::string>& v, std::string s) {
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(std::move(s));
}

}  // namespace

AcceptList parse_accept(std::string_view accept) {
  AcceptList out;
  while (true) {
    size_t comma = accept.find(',');
    // Without a comma, find gives npos and substr takes the whole rest. " .VCF, text/csv,,.vcf"
    // yields the extension "vcf" once and "text/csv"; the empty entry is dropped.
    std::string_view entry = trimmed(accept.substr(0, comma));
    if (!entry.empty() && entry.front() == '.') {
      if (valid_extension(entry.substr(1))) add_unique(out.extensions, lowered(entry.substr(1)));
    } else if (valid_mime(entry)) {
      add_unique(out.mime_types, lowered(entry));
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, and the loop would read the
    // last entry forever.
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return out;
}

bool same_mime_types(const AcceptList& list, const std::vector<std::string>& request_mime_types) {
  std::vector<std::string> got;
  // Both sides are compared as sets, so order, letter case and repeats do not matter. A list of
  // extensions alone matches a request without MIME types.
  for (const auto& m : request_mime_types) add_unique(got, lowered(m));
  std::vector<std::string> want = list.mime_types;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  return got == want;
}

std::string extension_pattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    char lo = lower(c);
    char up = (lo >= 'a' && lo <= 'z') ? static_cast<char>(lo - 'a' + 'A') : lo;
    // Digits, signs and non-ASCII bytes have no second case and are copied as they are: "mp3"
    // gives "*.[mM][pP]3". valid_extension has already kept glob characters out.
    if (lo != up) {
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<ChooserFilter> chooser_filters(const AcceptList& list) {
  std::vector<ChooserFilter> filters;
  if (!list.empty()) {
    // A copy, so that the extensions the page listed come first and those derived from MIME types
    // follow.
    std::vector<std::string> extensions = list.extensions;
    std::vector<std::string> unnamed;  // MIME types without a known extension, named as they are
    for (const auto& mime : list.mime_types) {
      bool known = false;
      bool wildcard = mime.size() > 2 && mime.compare(mime.size() - 2, 2, "/*") == 0;
      std::string_view family = std::string_view(mime).substr(0, mime.size() - 1);  // "image/" for "image/*"
      for (const auto& t : known_types()) {
        if (wildcard ? t.mime.substr(0, family.size()) != family : t.mime != mime) continue;
        known = true;
        for (auto e : t.extensions) add_unique(extensions, std::string(e));
      }
      if (!known) unnamed.push_back(mime);
    }
    ChooserFilter supported;
    supported.name = "支持的文件（";
    bool first = true;
    for (const auto& e : extensions) {
      supported.name += (first ? "." : "、.") + e;
      supported.patterns.push_back(extension_pattern(e));
      first = false;
    }
    for (const auto& m : unnamed) {
      supported.name += (first ? "" : "、") + m;
      first = false;
    }
    supported.name += "）";
    supported.mime_types = list.mime_types;
    filters.push_back(std::move(supported));
  }
  // Added for every list, and last, so a file outside the accepted kinds can still be chosen.
  filters.push_back(ChooserFilter{std::string(kAllFilesFilter), {"*"}, {}});
  return filters;
}

}  // namespace lumaret::shell
