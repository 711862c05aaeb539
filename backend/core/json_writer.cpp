/*
 * Builds JSON text by appending to one output string, with commas placed from a stack that holds
 * one flag per open container. Keys, values and opening brackets first pass through before_value,
 * which settles the comma; closing brackets pop the stack. The caller has to pair begin and end
 * calls and follow each key with one value. String escaping and number layout sit in static
 * helpers that leave the writer's state alone.
 */
#include "core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/utf8.h"

namespace lumaret {

// A value right after a key belongs to that key and takes no comma. For {"a":1,"b":2}, key "a"
// finds the flag true and clears it, 1 sees after_key_, and key "b" finds the flag false and
// writes the comma. At the top level the stack is empty and nothing is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // Needs an open container. The parent's flag was cleared when this one began, so the next
  // sibling gets its comma.
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  before_value();
  escape_into(out_, k);
  out_ += ':';
  after_key_ = true;
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view s) {
  before_value();
  escape_into(out_, s);
  return *this;
}
JsonWriter& JsonWriter::value(int64_t v) {
  before_value();
  // The longest int64_t takes 20 characters with its sign, so it fits. to_chars writes no
  // terminator, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
JsonWriter& JsonWriter::value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::value(double v) {
  before_value();
  out_ += format_double(v);
  return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  // Counts as one value for the commas; the text itself is not checked.
  out_.append(json);
  return *this;
}

std::string JsonWriter::format_double(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";

  // Shortest round-trip digits and the decimal exponent, then the layout: plain decimals while the
  // number has at most 16 integer digits and is not below 1e-5, exponent form outside that.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  std::size_t e_pos = s.find('e');
  std::string digits;
  // "1.5e-07" becomes the digits "15" with exp10 = -7.
  for (char c : s.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::string_view e_text = s.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign.
  if (!e_text.empty() && e_text.front() == '+') e_text.remove_prefix(1);
  std::from_chars(e_text.data(), e_text.data() + e_text.size(), exp10);

  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;   // the value lies in [10^(kk-1), 10^kk)
  const int k = kk - length;  // exponent of the last digit
  // 1500 has digits "15", kk = 4 and k = 2, so two zeros are added: "1500.0". 1234.5 has kk = 4
  // and k = -1, so the next branch puts the point after four digits.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00001 has kk = -4: four zeros, then "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    // 1e16 has kk = 17 and ends here as "1e16".
    out += std::to_string(kk - 1);
  }
  return out;
}

void JsonWriter::escape_into(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The index moves by u.len for valid and bad sequences alike, so the loop relies on a length
    // of at least one.
    const utf8::Unit u = utf8::decode(s, i);
    if (u.valid) {
      out.append(s.substr(i, u.len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += u.len;
  }
  out += '"';
}

}  // namespace lumaret
