#include "core/error_text.h"

namespace lumaret {

namespace {
// Length of the UTF-8 sequence that starts at s[i]; 1 for a byte that starts none or is cut off.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t j = 1; j < len; ++j)
    if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return 1;
  return len;
}
}  // namespace

std::string_view first_chars(std::string_view s, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < s.size() && n < chars; ++n) at += sequence_length(s, at);
  return s.substr(0, at);
}

std::string clip_quoted(std::string_view value) {
  std::string_view head = first_chars(value, kQuotedChars);
  if (head.size() == value.size()) return std::string(value);
  return std::string(head) + "\xE2\x80\xA6";
}

std::string printable_name(std::string_view name) {
  std::string clipped = clip_quoted(name), out;
  out.reserve(clipped.size());
  for (char c : clipped) {
    if (c == '\0') {
      out += "\\u{0}";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace lumaret
