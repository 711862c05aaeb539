#pragma once
// Compact JSON writer that keeps members in the order they are written. Only the quotation mark,
// the backslash and control characters are escaped; text that is not valid UTF-8 is written with
// U+FFFD in place of each bad sequence, so writing never fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaret {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  JsonWriter& null();
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(int64_t v);
  JsonWriter& value(int v) { return value(static_cast<int64_t>(v)); }
  JsonWriter& value(bool v);
  JsonWriter& value(double v);
  // An already-encoded JSON value, spliced in as is.
  JsonWriter& raw(std::string_view json);

  template <class T>
  JsonWriter& value(const std::optional<T>& v) {
    if (v) return value(*v);
    return null();
  }

  // key + value; an absent optional is written as null.
  template <class T>
  JsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }
  // key + value only when present; an absent optional writes nothing.
  template <class T>
  JsonWriter& field_opt(std::string_view k, const std::optional<T>& v) {
    if (v) {
      key(k);
      value(*v);
    }
    return *this;
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

  // Appends `s` as a JSON string literal, quotes included.
  static void escape_into(std::string& out, std::string_view s);
  static std::string quote(std::string_view s) {
    std::string o;
    escape_into(o, s);
    return o;
  }
  // Shortest text that reads back as `v`: plain decimals with at least one fraction digit from 1e-5
  // up to 16 integer digits ("1.0", "0.00001"), the exponent form outside ("1e16", "1.5e-7").
  // Not-a-number and infinities have no JSON form and are written as null.
  static std::string format_double(double v);

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // one per open container: no member written yet
  bool after_key_ = false;
};

}  // namespace lumaret
