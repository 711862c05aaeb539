/*
 * Turns JSON text or values into records and words the error for input that does not fit. A record
 * is filled by walking its member table: read_value_into picks the keyed or the positional
 * algorithm from the value's type, and a table entry's read function converts one value and stores
 * it through the untyped record pointer. Reading stops at the first fault, so the record may be
 * partly filled by then. The duplicate-aware parsers collect parser events in KeyedSax, either as
 * top-level pairs for read_entries_into or as one value, and note repeated keys that a finished
 * object can no longer show.
 */
#include "core/json_reader.h"

#include "core/error_text.h"
#include "core/json_writer.h"
#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace lumaret {

// ---- Descriptions ------------------------------------------------------------------------------

std::string format_float(double d) {
  // JSON has no number form for NaN or the infinities, so they are named here and the JSON writer
  // gets finite values only.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return JsonWriter::format_double(d);
}

namespace {

void append_hex_escape(std::string& out, uint32_t cp) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
  out += "\\u{";
  out.append(buf, r.ptr);
  out.push_back('}');
}

}  // namespace

std::string quote_debug(std::string_view full) {
  // The bound is on the written form: escapes count with their full length.
  return "\"" +
         clip_pieces(full,
                     [](std::string_view s, std::size_t i) {
                       const auto [cp, len, valid] = utf8::decode(s, i);
                       std::string out;
                       if (!valid) {
                         out = "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
                       } else if (cp == '"') {
                         out = "\\\"";
                       } else if (cp == '\\') {
                         out = "\\\\";
                       } else if (cp == '\n') {
                         out = "\\n";
                       } else if (cp == '\r') {
                         out = "\\r";
                       } else if (cp == '\t') {
                         out = "\\t";
                       } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                         append_hex_escape(out, static_cast<uint32_t>(cp));
                       } else {
                         out.assign(s.substr(i, len));
                       }
                       // The length counts bytes of the source, not of the written form: a newline
                       // is one byte there but two characters once escaped.
                       return std::pair{std::move(out), len};
                     }) +
         "\"";
}

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_debug(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    // A discarded value, which a parse without exceptions gives for bad text, is described as null
    // too.
    case Json::value_t::null:
    case Json::value_t::discarded: break;
  }
  return "null";
}

std::string invalid_type_text(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value_text(std::string_view description, std::string_view expected) {
  return "invalid value: " + std::string(description) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + clip_quoted(name) + "`, ";
  if (names.empty()) return out + "there are no variants";
  out += "expected ";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// ---- Value rules -------------------------------------------------------------------------------

std::string json_too_deep_text() {
  return "参数嵌套过深（超过 " + std::to_string(kMaxJsonDepth) + " 层），已拒绝";
}

Json parse_json_bounded(std::string_view text, int max_depth, bool& too_deep) {
  too_deep = false;
  // A container refused at its start is never allocated, nor is anything inside it.
  Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json&) {
    // The outermost container starts at depth 0. With max_depth 2, [[[1]]] opens at depths 0, 1
    // and 2 and is kept, while the innermost array of [[[[1]]]] opens at depth 3 and is refused.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth > max_depth) {
      // Returning false drops just this container and parsing goes on, so the result can look like
      // a complete value. The caller has to test too_deep to know that something was left out.
      too_deep = true;
      return false;
    }
    return true;
  };
  return Json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return make_error(ErrorKind::invalid_input, invalid_type_text(v, "a string"));
  return v.get_ref<const std::string&>();
}

Result<int64_t> read_i64(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer: return v.get<int64_t>();
    // nlohmann's parser stores a literal without a minus sign as unsigned, so ordinary positive
    // numbers arrive here. 9223372036854775808, one past the int64_t maximum, is an invalid value,
    // whereas 5.0 is a float and falls to the invalid type below.
    case Json::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return make_error(ErrorKind::invalid_input, invalid_value_text(describe_value(v), "i64"));
      return static_cast<int64_t>(u);
    }
    default: return make_error(ErrorKind::invalid_input, invalid_type_text(v, "i64"));
  }
}

Result<int32_t> read_i32(const Json& v) {
  if (!v.is_number_integer()) return make_error(ErrorKind::invalid_input, invalid_type_text(v, "i32"));
  // An unsigned value must be compared as uint64_t. Read as int64_t, 18446744073709551615 would
  // become -1 and pass the range test.
  const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                           : v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                                 v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!fits) return make_error(ErrorKind::invalid_input, invalid_value_text(describe_value(v), "i32"));
  return static_cast<int32_t>(v.get<int64_t>());
}

Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return make_error(ErrorKind::invalid_input, invalid_type_text(v, "f32"));
  return static_cast<float>(v.get<double>());
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(ErrorKind::invalid_input, invalid_type_text(v, "a boolean"));
  return v.get<bool>();
}

Error not_a_sequence(const Json& v) { return make_error(ErrorKind::invalid_input, invalid_type_text(v, "a sequence")); }

Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return make_error(ErrorKind::invalid_input, unknown_variant_text(name, names));
}

Result<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names) {
  if (v.is_string()) return variant_index(v.get_ref<const std::string&>(), names);
  if (v.is_object()) {
    // This also turns away an empty object, so begin() below points at a real entry.
    if (v.size() != 1) return make_error(ErrorKind::invalid_input, invalid_value_text("map", "map with a single key"));
    auto it = v.begin();
    // The name is checked before the value, so an unknown name is reported even if its value is
    // wrong too. With the names a and b, both "b" and {"b": null} give 1, while {"b": 1} is an
    // invalid type.
    auto idx = variant_index(it.key(), names);
    if (!idx.ok()) return idx;
    if (!it.value().is_null()) return make_error(ErrorKind::invalid_input, invalid_type_text(it.value(), "unit"));
    return idx;
  }
  return make_error(ErrorKind::invalid_input, invalid_type_text(v, "string or map"));
}

// ---- Records -----------------------------------------------------------------------------------

std::string expecting_text(const RecordDesc& d) { return "struct " + std::string(d.name); }

std::string length_text(const RecordDesc& d) {
  return expecting_text(d) + " with " + std::to_string(d.members.size()) +
         (d.members.size() == 1 ? " element" : " elements");
}

std::optional<std::size_t> member_index(const RecordDesc& d, std::string_view key) {
  for (std::size_t i = 0; i < d.members.size(); ++i)
    if (d.members[i].key == key) return i;
  return std::nullopt;
}

namespace {

// The size of the seen array in read_keyed. Both callers of read_keyed compare the table with it
// first, because a member index of 64 or more would fall outside the array.
constexpr std::size_t kMaxMembers = 64;

// The keyed form over pairs already in visiting order.
template <class Pairs>
Status read_keyed(const RecordDesc& d, const Pairs& pairs, void* out) {
  std::array<bool, kMaxMembers> seen{};
  for (const auto& [key, value] : pairs) {
    auto idx = member_index(d, key);
    if (!idx) continue;  // not a member: its value is never looked at
    // Tested before the value is read, so the second value of a repeated key is not converted.
    // Repeats of a key outside the table pass unnoticed, as they have already been skipped.
    if (seen[*idx]) return make_error(ErrorKind::invalid_input, duplicate_field_text(key));
    seen[*idx] = true;
    LUMARET_TRY(d.members[*idx].read(value, out));
  }
  // Missing members come last, so a bad value that is present wins. If a and b are required and
  // the object is {"b": wrong type}, the error is about b's type and not about the missing a.
  for (std::size_t i = 0; i < d.members.size(); ++i)
    if (!seen[i] && d.members[i].presence == Presence::required)
      return make_error(ErrorKind::invalid_input, missing_field_text(d.members[i].key));
  return {};
}

// The members in declaration order, each absent or wrong one reported at its turn.
Status read_members_in_order(const RecordDesc& d, const Json& obj, void* out) {
  // The lookup goes from table to object, so unknown keys are never seen. With a and b required in
  // that order, {"b": wrong type} is reported here as the missing a, unlike in read_keyed.
  for (const MemberDesc& m : d.members) {
    auto it = obj.find(m.key);
    if (it == obj.end()) {
      if (m.presence == Presence::required) return make_error(ErrorKind::invalid_input, missing_field_text(m.key));
      // The record keeps the initial value it was created with.
      continue;
    }
    LUMARET_TRY(m.read(*it, out));
  }
  return {};
}

Error wrong_record_type(const RecordDesc& d, const Json& v) {
  return make_error(ErrorKind::invalid_input, invalid_type_text(v, expecting_text(d)));
}

}  // namespace

Status read_map_into(const RecordDesc& d, const Json& obj, void* out) {
  // An oversized table is a mistake in the record's description, not in the input, hence the kind
  // failed instead of invalid_input.
  if (d.members.size() > kMaxMembers)
    return make_error(ErrorKind::failed, "record " + std::string(d.name) + " has too many members");
  if (!obj.is_object()) return wrong_record_type(d, obj);
  if (d.checking == Checking::by_member) return read_members_in_order(d, obj, out);
  // The object's std::map already walks its keys in ascending byte order.
  return read_keyed(d, obj.get_ref<const Json::object_t&>(), out);
}

Status read_entries_into(const RecordDesc& d, const KeyedEntries& entries, void* out) {
  if (d.members.size() > kMaxMembers)
    return make_error(ErrorKind::failed, "record " + std::string(d.name) + " has too many members");
  // Same visiting order as an object (ascending bytes); equal keys keep the order they came in,
  // so the second of two equal keys is the one reported as a duplicate.
  std::vector<std::size_t> order(entries.size());
  // Positions are sorted instead of the entries, which are const and may hold large values. Keys
  // b, a, a give the order 1, 2, 0, so the repeated a is reported before b is read.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].first < entries[b].first; });
  // Holds views and references into entries, so nothing is copied; entries must stay unchanged
  // until read_keyed returns.
  std::vector<std::pair<std::string_view, const Json&>> pairs;
  pairs.reserve(order.size());
  for (auto i : order) pairs.emplace_back(entries[i].first, entries[i].second);
  return read_keyed(d, pairs, out);
}

Status read_seq_into(const RecordDesc& d, const Json& arr, void* out) {
  if (!arr.is_array()) return wrong_record_type(d, arr);
  const std::size_t n = arr.size();
  if (d.checking == Checking::by_member && n != d.members.size())
    return make_error(ErrorKind::invalid_input, invalid_length_text(n, length_text(d)));
  for (std::size_t p = 0; p < d.members.size(); ++p) {
    if (p < n) {
      // Skipped before its read function runs, since the rule for Clearable would turn the null
      // into a request to empty the column.
      if (d.members[p].presence == Presence::clearable && arr[p].is_null()) continue;
      LUMARET_TRY(d.members[p].read(arr[p], out));
    } else if (d.members[p].presence != Presence::defaulted) {
      // Past the end of the array only a defaulted member may be absent; even an optional one
      // needs an explicit null. The number reported is the position that could not be filled: for
      // a table of required, defaulted, required, a one-element array reports 2.
      return make_error(ErrorKind::invalid_input, invalid_length_text(p, length_text(d)));
    }
  }
  // Surplus elements are reported after the members have been read, so a wrong type among those
  // comes first. With by_member checking the lengths are already equal here.
  if (n > d.members.size())
    return make_error(ErrorKind::invalid_input, invalid_length_text(n, "fewer elements in array"));
  return {};
}

Status read_value_into(const RecordDesc& d, const Json& v, void* out) {
  if (v.is_object()) return read_map_into(d, v, out);
  if (v.is_array()) return read_seq_into(d, v, out);
  return wrong_record_type(d, v);
}

// ---- Duplicate-aware parse ---------------------------------------------------------------------

namespace {

// Builds JSON values from the parser's events and notes the first key that an object gives twice,
// which nlohmann's own parser would silently collapse into the last. With `top_level_entries` the
// top level must be an object and its pairs are kept as they come, repeats included.
class KeyedSax {
 public:
  explicit KeyedSax(bool top_level_entries) : top_level_entries_(top_level_entries) {}

  // Stays null when top_level_entries is set; the pairs then go to entries.
  Json root;
  KeyedEntries entries;
  std::optional<std::string> repeated;  // in document order
  std::string error;

  // Returning false makes nlohmann's parser stop, so a value that place refuses ends the parse at
  // once.
  bool null() { return place(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return place(Json(v)) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)) != nullptr; }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)) != nullptr; }
  bool string(Json::string_t& v) { return place(Json(std::move(v))) != nullptr; }
  bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))) != nullptr; }

  bool start_object(std::size_t) {
    if (stack_.empty() && top_level_entries_) {
      // The null container marks the top level, whose pairs go to entries; no value is placed for
      // the object itself.
      stack_.push_back(Frame{nullptr, {}});
      return true;
    }
    Json* o = place(Json::object());
    if (!o) return false;
    stack_.push_back(Frame{o, {}});
    return true;
  }
  bool key(Json::string_t& k) {
    Frame& f = stack_.back();
    if (!f.container) {
      // The set and note_repeat copy the key, so both must come before the move on the next line.
      if (!top_keys_.insert(k).second) note_repeat(k);
      // The null is a placeholder that place overwrites when the key's value arrives.
      entries.emplace_back(std::move(k), Json());
    } else {
      // Earlier keys are already in the object, because place stores a value before the next key
      // is announced. In {"a":1,"a":2} the second a is noted and its value then replaces the
      // first.
      if (f.container->contains(k)) note_repeat(k);
      f.key = std::move(k);
    }
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* a = place(Json::array());
    if (!a) return false;
    stack_.push_back(Frame{a, {}});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

 private:
  // An open object or array; a null container is the top level kept as entries.
  struct Frame {
    // Points into the tree being built. Only the innermost open container grows, and growth can
    // move only its finished children, so the pointers held by outer and inner frames stay valid.
    // Adding to an outer container while an inner one is open would break this.
    Json* container;
    std::string key;  // an object's key waiting for its value
  };

  void note_repeat(const std::string& k) {
    // Keeps the first repeat and lets the parse go on, so that a syntax error further on is still
    // found.
    if (!repeated) repeated = k;
  }

  // Where the next value goes; nullptr when it may not stand there.
  Json* place(Json v) {
    if (stack_.empty()) {
      if (top_level_entries_) {
        error = "expected a JSON object";
        return nullptr;
      }
      root = std::move(v);
      return &root;
    }
    Frame& f = stack_.back();
    if (!f.container) {
      // key has just appended this pair, so entries is not empty.
      entries.back().second = std::move(v);
      return &entries.back().second;
    }
    if (f.container->is_array()) {
      f.container->push_back(std::move(v));
      return &f.container->back();
    }
    // Creates the slot for a new key, or finds the old one for a repeated key.
    Json& slot = (*f.container)[f.key];
    slot = std::move(v);
    return &slot;
  }

  bool top_level_entries_;
  std::vector<Frame> stack_;
  // Top-level keys need their own set because entries is a plain list; nested objects are asked
  // directly with contains.
  std::set<std::string> top_keys_;
};

Status run_parse(std::string_view text, KeyedSax& sax) {
  // place and parse_error leave their message in sax.error before stopping the parse; the fixed
  // text covers a stop without one.
  if (!Json::sax_parse(text.data(), text.data() + text.size(), &sax))
    return make_error(ErrorKind::invalid_input, sax.error.empty() ? std::string("invalid JSON") : sax.error);
  return {};
}

}  // namespace

Result<KeyedEntries> parse_keyed_entries(std::string_view text) {
  KeyedSax sax(true);
  // sax.repeated is not consulted: repeated top-level keys remain in the entries, and
  // read_entries_into reports those that name a member.
  LUMARET_TRY(run_parse(text, sax));
  return std::move(sax.entries);
}

Result<Json> parse_strict_json(std::string_view text) {
  KeyedSax sax(false);
  LUMARET_TRY(run_parse(text, sax));
  if (sax.repeated) return make_error(ErrorKind::invalid_input, duplicate_field_text(*sax.repeated));
  // root is a member of a local object, so without std::move the return would copy the whole tree.
  return std::move(sax.root);
}

}  // namespace lumaret
