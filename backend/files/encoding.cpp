/*
 * Converts text between UTF-8 and the GB, Big5, Japanese, Korean and UTF-16 encodings, and guesses
 * the encoding of unknown bytes. ICU does the table work with UTF-16 as the middle form, so
 * decoding goes bytes, UTF-16, UTF-8 and encoding runs the other way. A small table maps
 * lower-case labels to ICU converters and display names. Loss is reported beside the text:
 * decoding sets a replaced flag, and strict encoding names the first character it could not write.
 * Each conversion opens its own converter, so calls share no conversion state.
 */
#include "files/encoding.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "core/utf8.h"

namespace lumaret {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const char* name) {
  UErrorCode st = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &st));
  // ICU's warnings, such as one for an ambiguous alias, are not failures and still come with a
  // usable converter.
  if (U_FAILURE(st)) return nullptr;
  return c;
}

// Handed to the ICU callback as its context, so it has to outlive the conversion call.
struct DecodeState {
  bool replaced = false;
  // The gb18030 decoder of the Encoding Standard reads the lone byte 0x80 as the euro sign, as the
  // Windows Chinese code page writes it; ICU's gb18030 table has no such byte.
  bool euro_byte = false;
};

// Substitutes U+FFFD like ICU's own callback and notes that it did.
void note_and_substitute(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                         UConverterCallbackReason reason, UErrorCode* err) {
  // ICU also calls this for reset, close and clone; those carry no bad bytes, so nothing is
  // written for them.
  if (reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR || reason == UCNV_UNASSIGNED) {
    auto* state = static_cast<DecodeState*>(const_cast<void*>(context));
    UChar out = 0xFFFD;
    // A euro byte is a proper reading, not a loss, so it leaves the replaced flag alone.
    if (state->euro_byte && length == 1 && static_cast<unsigned char>(bytes[0]) == 0x80) out = 0x20AC;
    else state->replaced = true;
    *err = U_ZERO_ERROR;
    // The error was cleared just above because ICU stops converting when a callback leaves it set.
    ucnv_cbToUWriteUChars(args, &out, 1, 0, err);
  }
}

std::string utf16_to_utf8(const std::u16string& u) {
  if (u.empty()) return {};
  // Three bytes per UTF-16 unit is the worst case: a surrogate pair takes four bytes for its two
  // units, and U+FFFD for a lone surrogate takes three.
  std::string out(u.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode st = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(u.data()),
                     static_cast<int32_t>(u.size()), 0xFFFD, nullptr, &st);
  out.resize(U_SUCCESS(st) ? static_cast<size_t>(len) : 0);
  return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
  // UTF-16 never needs more units than UTF-8 has bytes: a four-byte character becomes two units.
  std::u16string out(s.size() + 1, u'\0');
  int32_t len = 0;
  UErrorCode st = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &st);
  out.resize(U_SUCCESS(st) ? static_cast<size_t>(len) : 0);
  return out;
}

// The flag is only ever raised here, never cleared, so the caller starts it at false. A converter
// that cannot be opened counts as a loss and gives empty text.
std::string decode_with(const char* converter, std::string_view bytes, bool& replaced) {
  Converter cnv = open_converter(converter);
  if (!cnv) {
    replaced = true;
    return {};
  }
  DecodeState state;
  state.euro_byte = std::string_view(converter) == "gb18030";
  UErrorCode st = U_ZERO_ERROR;
  ucnv_setToUCallBack(cnv.get(), &note_and_substitute, &state, nullptr, nullptr, &st);
  // The single call below does not grow this buffer, so it gets one unit per input byte and two
  // spare; a four-byte gb18030 sequence needs at most two units.
  std::u16string u(bytes.size() + 2, u'\0');
  UChar* target = reinterpret_cast<UChar*>(u.data());
  const char* source = bytes.data();
  st = U_ZERO_ERROR;
  // Flush is true because all the bytes are here at once: a character cut off at the end then
  // reaches the callback instead of being held back for more input.
  ucnv_toUnicode(cnv.get(), &target, target + u.size(), &source, bytes.data() + bytes.size(), nullptr, true, &st);
  u.resize(static_cast<size_t>(target - reinterpret_cast<UChar*>(u.data())));
  if (state.replaced) replaced = true;
  return utf16_to_utf8(u);
}

// With `missing` null, a character the encoding cannot hold is written as a decimal character
// reference ("&#128512;"); otherwise the encoding stops there and names it in `missing`.
std::string encode_with(const char* converter, std::string_view utf8, std::string* missing = nullptr) {
  Converter cnv = open_converter(converter);
  if (!cnv) {
    if (missing) *missing = "\xEF\xBF\xBD";  // no converter: nothing can be written
    return {};
  }
  UErrorCode st = U_ZERO_ERROR;
  if (missing) ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  else ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &st);
  std::u16string u = utf8_to_utf16(utf8);
  std::string out;
  // A first guess, not a bound: 17 references like "&#128512;" need 153 bytes, but their 34 units
  // reserve only 34 * 4 + 16 = 152. The loop below grows the buffer when it fills.
  out.resize(u.size() * 4 + 16);
  char* target = out.data();
  const UChar* source = reinterpret_cast<const UChar*>(u.data());
  const UChar* end = source + u.size();
  for (;;) {
    // Cleared on each round, since ICU returns at once when handed a failure code.
    st = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv.get(), &target, out.data() + out.size(), &source, end, nullptr, true, &st);
    if (st != U_BUFFER_OVERFLOW_ERROR) break;
    // Growing may move the buffer, so the write position is kept as an offset. The source pointer
    // and the converter remember where the input stopped.
    size_t used = static_cast<size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + used;
  }
  out.resize(static_cast<size_t>(target - out.data()));
  if (missing && U_FAILURE(st)) {
    UChar bad[4];
    // In: the room in the array; out: how many units were refused, two for a surrogate pair. The
    // bytes written before that character are still returned, so a caller has to look at the
    // missing character before using them.
    int8_t len = 4;
    UErrorCode e = U_ZERO_ERROR;
    ucnv_getInvalidUChars(cnv.get(), bad, &len, &e);
    std::u16string one = U_SUCCESS(e) && len > 0
                             ? std::u16string(reinterpret_cast<char16_t*>(bad), static_cast<size_t>(len))
                             : std::u16string(1, u'\uFFFD');
    *missing = utf16_to_utf8(one);
  }
  return out;
}

// One row per label. The two GB labels share a converter for decoding; they differ when written,
// where gbk has its own path for the euro sign.
struct Legacy {
  const char* label;
  const char* converter;  // ICU's name of the table the Windows code page uses
  const char* shown;
};
constexpr Legacy kLegacy[] = {
    {"gbk", "gb18030", "GBK"},       {"gb18030", "gb18030", "GB18030"},
    {"big5", "windows-950", "Big5"}, {"shift_jis", "windows-31j", "Shift_JIS"},
    {"euc-jp", "EUC-JP", "EUC-JP"},  {"euc-kr", "windows-949", "EUC-KR"},
};

// The match is exact, so labels must be in lower case. Null means the label is not in the table.
const Legacy* legacy(std::string_view label) {
  for (const auto& l : kLegacy)
    if (label == l.label) return &l;
  return nullptr;
}

}  // namespace

std::string detect_encoding(std::string_view bytes) {
  uchardet_t d = uchardet_new();
  uchardet_handle_data(d, bytes.data(), bytes.size());
  uchardet_data_end(d);
  // Copied before the detector is deleted, since the name belongs to it; the end of the data must
  // be signalled first for the guess to be final.
  std::string raw = uchardet_get_charset(d);
  uchardet_delete(d);
  std::string low;
  for (char c : raw) low += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (low == "gb18030" || low == "gb2312" || low == "gbk" || low == "hz-gb-2312") {
    // The detector names the whole GB family gb18030; the WHATWG name is GBK unless the bytes use the
    // four-byte sequences only gb18030 has.
    return gb_label_for(bytes) == "gb18030" ? "gb18030" : "GBK";
  }
  static const std::pair<const char*, const char*> kNames[] = {
      {"utf-8", "UTF-8"},       {"ascii", "windows-1252"}, {"iso-8859-1", "windows-1252"}, {"utf-16le", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"}, {"big5", "Big5"},          {"shift_jis", "Shift_JIS"},     {"euc-jp", "EUC-JP"},
      {"euc-kr", "EUC-KR"},     {"uhc", "EUC-KR"},         {"iso-2022-jp", "ISO-2022-JP"}, {"koi8-r", "KOI8-R"},
      {"euc-tw", "Big5"},
  };
  for (const auto& [from, to] : kNames)
    if (low == from) return to;
  // The detector gives an empty name when it has no guess.
  if (low.empty()) return "windows-1252";
  return raw;
}

// A byte order mark outranks the label and is cut from the text. Without one, labels other than
// gbk and gb18030 read as UTF-8, and both of those report their encoding as GBK.
DecodedText decode_with_label(std::string_view bytes, std::string_view label) {
  DecodedText out;
  const char* converter = (label == "gbk" || label == "gb18030") ? "gb18030" : "UTF-8";
  out.encoding = (label == "gbk" || label == "gb18030") ? "GBK" : "UTF-8";
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    converter = "UTF-8", out.encoding = "UTF-8", bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    converter = "UTF-16LE", out.encoding = "UTF-16LE", bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    converter = "UTF-16BE", out.encoding = "UTF-16BE", bytes.remove_prefix(2);
  }
  if (std::string_view(converter) == "UTF-8") {
    out.text = utf8::lossy(bytes, &out.replaced);
  } else {
    out.text = decode_with(converter, bytes, out.replaced);
  }
  return out;
}

std::string gb_label_for(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (p[i] < 0x81) continue;
    // The second byte of a two-byte GBK character is 0x40 or higher, so a digit byte after a lead
    // byte marks a four-byte sequence, as in 81 30 81 30.
    if (p[i + 1] >= 0x30 && p[i + 1] <= 0x39 && p[i + 2] >= 0x81 && p[i + 2] <= 0xFE && p[i + 3] >= 0x30 &&
        p[i + 3] <= 0x39)
      return "gb18030";
    // Skipping it keeps the walk on character boundaries. In B0 A1 30 81 30, a walk that did not
    // skip A1 would match a four-byte sequence starting there.
    ++i;  // the second byte of a two-byte character
  }
  return "gbk";
}

bool is_legacy_label(std::string_view label) { return legacy(label) != nullptr; }

std::string legacy_display_name(std::string_view label) {
  const Legacy* l = legacy(label);
  return l ? l->shown : std::string(label);
}

DecodedText decode_legacy(std::string_view bytes, std::string_view label) {
  DecodedText out;
  const Legacy* l = legacy(label);
  if (!l) {
    out.replaced = true;
    return out;
  }
  out.encoding = l->shown;
  out.text = decode_with(l->converter, bytes, out.replaced);
  return out;
}

// Splits the text at each euro sign and converts the pieces between, writing the sign itself as
// the single byte 0x80 that decoding reads back. "a€b" becomes 61 80 62. Characters outside GBK
// come out in their four-byte gb18030 form, so none is reported missing.
std::string encode_gbk(std::string_view utf8) {
  // Every character but the euro sign has the same bytes in GBK and gb18030.
  static constexpr std::string_view kEuro = "\xE2\x82\xAC";
  std::string out;
  for (;;) {
    size_t at = utf8.find(kEuro);
    out += encode_with("gb18030", utf8.substr(0, at));
    if (at == std::string_view::npos) return out;
    out += '\x80';
    utf8.remove_prefix(at + kEuro.size());
  }
}

std::string encode_gb18030(std::string_view utf8) { return encode_with("gb18030", utf8); }

EncodedText encode_legacy(std::string_view utf8, std::string_view label) {
  EncodedText out;
  // Tested before the table, whose gbk row would lead to the plain gb18030 converter and its
  // two-byte euro sign.
  if (label == "gbk") {
    out.bytes = encode_gbk(utf8);
  } else if (const Legacy* l = legacy(label)) {
    out.bytes = encode_with(l->converter, utf8, &out.missing);
  } else {
    out.missing = "\xEF\xBF\xBD";  // not a label of this kind: nothing can be written
  }
  return out;
}

// Writes no byte order mark. U+20AC becomes 20 AC in big-endian order and AC 20 in little-endian;
// a character past U+FFFF is written as its two surrogates, high one first in either order.
std::string encode_utf16(std::string_view utf8, bool big_endian) {
  std::u16string u = utf8_to_utf16(utf8);
  std::string out;
  out.reserve(u.size() * 2);
  for (char16_t c : u) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

}  // namespace lumaret
