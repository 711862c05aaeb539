#pragma once
// Text encodings of the files the editor opens: detection (uchardet, answered in the naming of the
// WHATWG Encoding Standard) and decoding/encoding through ICU; UTF-8 itself is read by core/utf8.
#include <string>
#include <string_view>

namespace lumaret {

// The detector's most likely encoding for the whole byte string, as a WHATWG encoding name
// ("UTF-8", "GBK", "gb18030", "Big5", "Shift_JIS", "windows-1252", "UTF-16LE", ...).
std::string detect_encoding(std::string_view bytes);

struct DecodedText {
  std::string text;
  std::string encoding;  // "UTF-8", "GBK", "UTF-16LE" or "UTF-16BE": what was actually used
  bool replaced = false;
};

// GBK (the gb18030 decoder) for the labels "gbk" and "gb18030", UTF-8 for any other; a leading
// byte-order mark (UTF-8, UTF-16LE, UTF-16BE) overrides the label and is removed.
DecodedText decode_with_label(std::string_view bytes, std::string_view label);

// Decoding with the converter of a label the editor reads besides UTF-8 and UTF-16: "gbk",
// "gb18030", "big5", "shift_jis", "euc-jp" or "euc-kr" (no byte-order mark is looked for). An
// unknown label decodes nothing and reports a replacement.
DecodedText decode_legacy(std::string_view bytes, std::string_view label);
// Whether a label is one decode_legacy reads.
bool is_legacy_label(std::string_view label);
// How a label is shown to people ("GBK", "Shift_JIS", ...).
std::string legacy_display_name(std::string_view label);
// "gb18030" when the bytes use the four-byte sequences only gb18030 has, else "gbk".
std::string gb_label_for(std::string_view bytes);

// UTF-8 text into GBK: the gb18030 encoder, with the euro sign as the single byte 0x80 of the
// Windows code page; a character GBK lacks keeps its gb18030 four-byte form, so nothing is lost
// and GBK's own characters keep their bytes.
std::string encode_gbk(std::string_view utf8);
std::string encode_gb18030(std::string_view utf8);

// UTF-8 text in a legacy label's encoding. The first character the encoding cannot hold is named in
// `missing` (UTF-8), and the bytes are then incomplete.
struct EncodedText {
  std::string bytes;
  std::string missing;
};
EncodedText encode_legacy(std::string_view utf8, std::string_view label);
// UTF-8 text as UTF-16 code units, little- or big-endian, without a byte-order mark.
std::string encode_utf16(std::string_view utf8, bool big_endian);

}  // namespace lumaret
