#include "core/error_text.h"

#include "core/utf8.h"

namespace lumaret {

namespace {
// By shape: a quoted value may be any bytes, and an ill-formed sequence of the right shape counts
// as the one character it was always counted as.
std::size_t char_len(std::string_view s, std::size_t at) { return utf8::decode_by_shape(s, at).len; }
}  // namespace

std::string_view first_chars(std::string_view s, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < s.size() && n < chars; ++n) at += char_len(s, at);
  return s.substr(0, at);
}

std::string clip_quoted(std::string_view value) {
  return clip_pieces(value, [](std::string_view s, std::size_t i) {
    std::size_t len = char_len(s, i);
    return std::pair{s.substr(i, len), len};
  });
}

std::string printable_name(std::string_view name) {
  return clip_pieces(name, [](std::string_view s, std::size_t i) {
    std::size_t len = char_len(s, i);
    return std::pair{s[i] == '\0' ? std::string_view("\\u{0}") : s.substr(i, len), len};
  });
}

}  // namespace lumaret
