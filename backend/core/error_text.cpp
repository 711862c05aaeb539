#include "core/error_text.h"

#include "core/utf8.h"

namespace lumaret {

std::string_view first_chars(std::string_view s, std::size_t chars) {
  std::size_t at = 0;
  // By shape: a quoted value may be any bytes, and an ill-formed sequence of the right shape counts
  // as the one character it was always counted as.
  for (std::size_t n = 0; at < s.size() && n < chars; ++n) at += utf8::decode_by_shape(s, at).len;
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
