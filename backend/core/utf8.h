#pragma once
// UTF-8 by the character: reading one at a byte offset, the Unicode White_Space property, trimming,
// checking and repairing text. Every module that reads UTF-8 by hand does it through here.
//
// Two ways of reading a character:
// - decode: well-formed UTF-8 only (no overlong form, no surrogate, nothing past U+10FFFF), as
//   Unicode defines it; the JSON writer, the phrase parser, error quoting and every trim use it.
// - decode_by_shape: a lead byte and as many continuation bytes as it announces, whatever number
//   they spell. Text that may not be UTF-8 at all (a stored label, an error's quoted value, a search
//   query) keeps the character boundaries those modules have always cut it at; on well-formed text
//   the two readings agree exactly.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumaret::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One character read at a byte offset. A byte that starts none is a unit of its own: {U+FFFD, 1,
// false}, so reading goes on at the next byte.
struct Unit {
  char32_t cp;
  std::size_t len;
  bool valid;
};

Unit decode(std::string_view s, std::size_t i);
Unit decode_by_shape(std::string_view s, std::size_t i);

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// How many bytes a lead byte announces by its shape: 1 (00..7F), 2 (C0..DF), 3 (E0..EF), 4 (F0..F7);
// 0 for a continuation byte or F8..FF.
constexpr std::size_t shape_length(unsigned char b) {
  return b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
}

// Whether the whole text is well-formed UTF-8.
bool valid(std::string_view s);
// The text with each ill-formed part replaced by one U+FFFD: a byte that can start no character, or
// the longest start of a character that is then broken off (Unicode's recommended practice, which
// the WHATWG decoder and ICU's converter follow). `replaced` says whether anything was.
std::string lossy(std::string_view s, bool* replaced = nullptr);

// Appends the code point's bytes. No check: a surrogate (an unpaired half from UTF-16) is written as
// its three bytes.
void append(std::string& out, char32_t cp);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp);

enum class Reading { well_formed, by_shape };
struct TrimRule {
  bool (*space)(char32_t) = is_white_space;
  Reading reading = Reading::well_formed;
};
// The text without the characters at its ends that `rule.space` accepts. A byte that is no
// character is never space, so trimming stops at it.
std::string_view trim(std::string_view s, TrimRule rule = {});
std::string_view trim_start(std::string_view s, TrimRule rule = {});
std::string_view trim_end(std::string_view s, TrimRule rule = {});

}  // namespace lumaret::utf8
