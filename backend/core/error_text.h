#pragma once
// Error texts quote what the caller sent. A value of megabytes must not come back whole, and a
// command name is shown as text, never with a raw NUL in it.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace lumaret {

// A quoted value keeps at most this many characters and this many bytes of its written form (200
// Chinese characters fit; 200 emoji joined into one picture, four bytes each, do not).
inline constexpr std::size_t kQuotedChars = 200;
inline constexpr std::size_t kQuotedBytes = 600;
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…"

// The written form of `value`, built one character at a time: `piece(value, i)` answers the text
// written for the character at byte i and that character's length in `value`. The form stops
// after kQuotedChars characters, or before the piece that would take it past kQuotedBytes, and
// then ends in "…"; a piece is never split, so a cut falls between characters.
template <class Piece>
std::string clip_pieces(std::string_view value, Piece&& piece) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t n = 0; i < value.size(); ++n) {
    if (n == kQuotedChars) break;
    auto [text, len] = piece(value, i);
    if (out.size() + std::string_view(text).size() > kQuotedBytes) break;
    out += text;
    i += len;
  }
  if (i < value.size()) out += kCutMark;
  return out;
}

// The first 200 characters of `value` (at most 600 bytes) followed by "…" when it is longer; a
// shorter value is returned unchanged. Characters are UTF-8 sequences (a byte that starts none
// counts as one), so a cut never splits a character.
std::string clip_quoted(std::string_view value);

// The first `chars` characters of `s` (counted as clip_quoted counts them), never half a character.
std::string_view first_chars(std::string_view s, std::size_t chars);

// clip_quoted, with every NUL byte written as "\u{0}" (the bound applies to the written form).
std::string printable_name(std::string_view name);

}  // namespace lumaret
