/*
 * Reads UTF-8 one unit at a time and builds checking, repair and trimming on that. The strict
 * reading leans on ICU's U8_NEXT, the loose one only on the lead and continuation bits; the trims
 * pick between them through their rule. Checking walks with the strict reading, while repair calls
 * ICU directly, because it replaces a broken start as a whole where decode would report it byte by
 * byte.
 */
#include "core/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace lumaret::utf8 {

namespace {
// The length is 1, not 0, so a loop that adds the length of a bad unit still moves forward.
constexpr Unit kBad{kReplacement, 1, false};

Unit read(std::string_view s, std::size_t i, Reading reading) {
  return reading == Reading::well_formed ? decode(s, i) : decode_by_shape(s, i);
}
}  // namespace

// The offset must lie inside the text: the first byte is read before anything is checked.
Unit decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
  // ICU's reader takes the longest broken-off start of a character as one; here every byte of it
  // is a unit of its own, so a caller that skips one bad unit never skips a good character.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // No character is longer than four bytes, so the reader gets at most that window. Offsets are
  // passed as int32_t and have to fit in it.
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(s.size(), i + 4));
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, at, length, c);
  if (c < 0) return kBad;
  return {static_cast<char32_t>(c), static_cast<std::size_t>(at) - i, true};
}

Unit decode_by_shape(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = shape_length(b);
  if (n == 0 || i + n > s.size()) return kBad;
  if (n == 1) return {b, 1, true};
  // The mask drops the length bits of the lead byte, then each continuation byte adds six bits. E2
  // 82 AC: E2 & 0F gives 2, 82 makes it 0x82, AC makes it 0x20AC.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if (!is_continuation(cb)) return kBad;
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, n, true};
}

bool valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text is ASCII: eight bytes at a time while it is.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A set top bit in one of the eight bytes means a non-ASCII byte is among them; the slow
      // path then reads one character and the fast loop is tried again.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The fast loop can end exactly at the end of the text, where decode would have no byte to
    // read.
    if (i >= n) break;
    const Unit u = decode(s, i);
    if (!u.valid) return false;
    i += u.len;
  }
  return true;
}

std::string lossy(std::string_view s, bool* replaced) {
  bool any = false;
  std::string out;
  if (valid(s)) {
    out.assign(s);
  } else {
    out.reserve(s.size() + 8);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
      const int32_t start = i;
      UChar32 c;
      U8_NEXT(p, i, length, c);  // on a broken character, i is past its longest start
      // For E2 82 41 this gives one U+FFFD and then "A", as U8_NEXT steps over E2 82 together.
      if (c < 0) {
        out += "\xEF\xBF\xBD";
        any = true;
      } else {
        out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      }
    }
  }
  if (replaced) *replaced = any;
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s, TrimRule rule) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Unit u = read(s, begin, rule.reading);
    if (!u.valid || !rule.space(u.cp)) break;
    begin += u.len;
  }
  return s.substr(begin);
}

std::string_view trim_end(std::string_view s, TrimRule rule) {
  // Read forward: only then are the characters' boundaries certain in text with stray bytes.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Unit u = read(s, i, rule.reading);
    i += u.len;
    // The end moves only past units that are kept: for "a b" and two spaces it goes to 1, then 3,
    // and stays there. Text of spaces alone leaves it at 0.
    if (!u.valid || !rule.space(u.cp)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s, TrimRule rule) { return trim_end(trim_start(s, rule), rule); }

}  // namespace lumaret::utf8
