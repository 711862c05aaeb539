// Reading UTF-8 by the character: what a bad byte becomes, which characters are white space, and
// where trimming stops.
#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

using namespace lumaret;

namespace {

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  return out;
}

struct Read {
  char32_t cp;
  size_t len;
  bool valid;
};
constexpr Read kBad{0xFFFD, 1, false};

}  // namespace

TEST(Utf8, DecodeTakesWellFormedCharactersOnlyAndShapeTakesWhatLooksLikeOne) {
  struct Case {
    std::string bytes;
    Read well_formed, by_shape;
  } cases[] = {
      {"A", {'A', 1, true}, {'A', 1, true}},
      {"\xC3\xA9", {0xE9, 2, true}, {0xE9, 2, true}},
      {"\xE4\xB8\xAD", {0x4E2D, 3, true}, {0x4E2D, 3, true}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4, true}, {0x1F600, 4, true}},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4, true}, {0x10FFFF, 4, true}},
      // Overlong forms of a space, a surrogate, a value past U+10FFFF: the right shape, not UTF-8.
      {"\xC0\xA0", kBad, {0x20, 2, true}},
      {"\xE0\x80\xA0", kBad, {0x20, 3, true}},
      {"\xF0\x80\x80\xA0", kBad, {0x20, 4, true}},
      {"\xED\xA0\x80", kBad, {0xD800, 3, true}},
      {"\xF4\x90\x80\x80", kBad, {0x110000, 4, true}},
      {"\xF5\x80\x80\x80", kBad, {0x140000, 4, true}},
      {"\xF5\x80\x80", kBad, kBad},
      // Bytes that start nothing, and characters cut off or broken by another byte.
      {"\x80", kBad, kBad},
      {"\xF8\x80\x80\x80", kBad, kBad},
      {"\xFF", kBad, kBad},
      {"\xE4\xB8", kBad, kBad},
      {"\xE4"
       "A\xAD",
       kBad, kBad},
      {"\xF0\x9F\x98", kBad, kBad},
  };
  for (const auto& c : cases) {
    const utf8::Unit d = utf8::decode(c.bytes, 0), s = utf8::decode_by_shape(c.bytes, 0);
    EXPECT_EQ(d.cp, c.well_formed.cp) << hex(c.bytes);
    EXPECT_EQ(d.len, c.well_formed.len) << hex(c.bytes);
    EXPECT_EQ(d.valid, c.well_formed.valid) << hex(c.bytes);
    EXPECT_EQ(s.cp, c.by_shape.cp) << hex(c.bytes);
    EXPECT_EQ(s.len, c.by_shape.len) << hex(c.bytes);
    EXPECT_EQ(s.valid, c.by_shape.valid) << hex(c.bytes);
    EXPECT_EQ(utf8::valid(c.bytes), c.well_formed.valid && c.well_formed.len == c.bytes.size()) << hex(c.bytes);
  }
  // Reading from the middle of a text stops at its end, not at the end of the buffer behind it.
  const std::string text = "ab\xE4\xB8\xAD";
  EXPECT_FALSE(utf8::decode(std::string_view(text).substr(0, 4), 2).valid);
  EXPECT_FALSE(utf8::decode_by_shape(std::string_view(text).substr(0, 4), 2).valid);
}

TEST(Utf8, ValidityLooksPastLongAsciiRuns) {
  const std::string ascii(37, 'a');
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_TRUE(utf8::valid(ascii));
  EXPECT_TRUE(utf8::valid(ascii + "\xE4\xB8\xAD" + ascii));
  EXPECT_FALSE(utf8::valid(ascii + "\x80" + ascii));
  EXPECT_FALSE(utf8::valid(ascii + "\xE4\xB8"));
  EXPECT_FALSE(utf8::valid(std::string(16, 'a') + "\xED\xBF\xBF"));
}

TEST(Utf8, LossyReplacesEachBrokenPartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"中文 ok", "中文 ok"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      // The start of a character broken off is one replacement, whatever its length.
      {"\xE4\xB8", r},
      {"\xF0\x9F\x98"
       "a",
       r + "a"},
      {"\xE4\xB8\xE4\xB8\xAD", r + "中"},
      // A byte no character can continue with ends the broken part before it.
      {"\xE0\x80", r + r},
      {"\xED\xA0\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xC0\xA0", r + r},
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    bool replaced = true;
    EXPECT_EQ(utf8::lossy(c.in, &replaced), c.out) << hex(c.in);
    EXPECT_EQ(replaced, c.in != c.out) << hex(c.in);
  }
}

TEST(Utf8, AppendWritesEveryLengthAndLoneSurrogates) {
  struct Case {
    char32_t cp;
    std::string bytes;
  } cases[] = {{'A', "A"},
               {0xE9, "\xC3\xA9"},
               {0x7FF, "\xDF\xBF"},
               {0x4E2D, "\xE4\xB8\xAD"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0xD800, "\xED\xA0\x80"}};
  for (const auto& c : cases) {
    std::string out = "x";
    utf8::append(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyExactly) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Neighbours of each range, and characters often taken for spaces that are not: the Mongolian
  // vowel separator (no longer a space), zero-width space, word joiner, byte-order mark.
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,    0x9F,   0xA1,
                             0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A,  0x202E, 0x2030,
                             0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xFFFD, 0x10FFFF};
  for (char32_t c : spaces) EXPECT_TRUE(utf8::is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : others) EXPECT_FALSE(utf8::is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Utf8, TrimTakesSpacesOffBothEndsAndStopsAtAnythingElse) {
  const utf8::TrimRule by_shape{.reading = utf8::Reading::by_shape};
  struct Case {
    std::string in, well_formed, shape;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n ", "", ""},
      {" a b ", "a b", "a b"},
      {"\xE3\x80\x80中\xC2\xA0\xE2\x80\xAF", "中", "中"},
      {"\xC2\x85x\xE2\x80\xA8\xE2\x80\xA9", "x", "x"},
      // A byte that is no character is never space: trimming stops at it, at either end.
      {"\x80 a", "\x80 a", "\x80 a"},
      {"a \xE3\x80", "a \xE3\x80", "a \xE3\x80"},
      {" \xFF ", "\xFF", "\xFF"},
      // A space in an overlong form is not UTF-8; read by shape it is a space.
      {"\xC0\xA0"
       "a"
       "\xE0\x80\xA0",
       "\xC0\xA0"
       "a"
       "\xE0\x80\xA0",
       "a"},
      // A character whose last bytes look like a space's stays whole.
      {"a\xE4\x80\x80", "a\xE4\x80\x80", "a\xE4\x80\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::trim(c.in), c.well_formed) << hex(c.in);
    EXPECT_EQ(utf8::trim(c.in, by_shape), c.shape) << hex(c.in);
  }
  EXPECT_EQ(utf8::trim_start(" \xE3\x80\x80"
                             "a "),
            "a ");
  EXPECT_EQ(utf8::trim_end(" a\xE3\x80\x80 "), " a");
  // Another set of spaces: only those it names are taken off.
  const utf8::TrimRule ideographic{.space = [](char32_t c) { return c == 0x3000; }};
  EXPECT_EQ(utf8::trim("\xE3\x80\x80 a \xE3\x80\x80", ideographic), " a ");
}
