/*
 * Turns parsed JSON into records through tables of members and words the errors for input that
 * does not fit. read_value_into picks the keyed or the positional form; objects and pre-parsed
 * entries share read_keyed, which calls each member's read function and then looks for missing
 * required ones. parse_keyed_entries serves as a second way in because a Json object cannot hold
 * the same key twice, while its list keeps top-level duplicates visible. Reading stops at the
 * first error, and members read before it stay written in the output.
 */
#include "inputs/reader.h"

#include "core/error_text.h"
#include "core/json_writer.h"
#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace lumaret {

// ---- Descriptions ------------------------------------------------------------------------------

std::string format_float(double d) {
  // JSON has no spelling for NaN or infinity, so they are named here and finite values alone reach
  // the JSON formatter.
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
  // Clipping comes before escaping, so an escape sequence is never cut in half. The clipped text
  // needs its own variable because s is a view into it.
  const std::string clipped = clip_quoted(full);
  const std::string_view s = clipped;
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, len, valid] = utf8::decode(s, i);
    if (!valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      // Control characters without a short escape, including DEL and U+0080 to U+009F, are written
      // as hex so they show up in the message.
      out += "\\t";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      append_hex_escape(out, static_cast<uint32_t>(cp));
    } else {
      out.append(s.substr(i, len));
    }
    // The step applies to invalid input too; the loop ends only if the decoder reports a length of
    // at least one.
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    // Kept apart from the signed case, because a value above the int64 maximum would otherwise
    // print as negative.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quote_debug(v.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  return "null";
}

// For the number 5 where text is wanted: "invalid type: integer `5`, expected a string".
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

// The wording follows the number of names: two give "expected `a` or `b`", three give "expected
// one of `a`, `b`, `c`".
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

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return make_error(invalid_type_text(v, "a string"));
  return v.get_ref<const std::string&>();
}

// The JSON parser stores non-negative integers as unsigned, so both integer kinds must be handled.
// Floats are refused even when whole: 5.0 is a type error.
Result<int64_t> read_i64(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return v.get<int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      // Checked before the cast: 9223372036854775807 passes, one more is an invalid value.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return make_error(invalid_value_text(describe_value(v), "i64"));
      return static_cast<int64_t>(u);
    }
    default:
      return make_error(invalid_type_text(v, "i64"));
  }
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(invalid_type_text(v, "a boolean"));
  return v.get<bool>();
}

Error not_a_sequence(const Json& v) { return make_error(invalid_type_text(v, "a sequence")); }

Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return make_error(unknown_variant_text(name, names));
}

// Accepts a name either as plain text or as an object with that name as its single key and null as
// the value: "a" and {"a":null} give the same index.
Result<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names) {
  if (v.is_string()) return variant_index(v.get_ref<const std::string&>(), names);
  if (v.is_object()) {
    if (v.size() != 1) return make_error(invalid_value_text("map", "map with a single key"));
    auto it = v.begin();
    auto idx = variant_index(it.key(), names);
    // The name is judged before its value, so an unknown name is reported even if the value is
    // wrong too.
    if (!idx.ok()) return idx;
    if (!it.value().is_null()) return make_error(invalid_type_text(it.value(), "unit"));
    return idx;
  }
  return make_error(invalid_type_text(v, "string or map"));
}

// ---- Records -----------------------------------------------------------------------------------

std::string expecting_text(const RecordDesc& d) { return "struct " + std::string(d.name); }

std::string length_text(const RecordDesc& d) {
  return expecting_text(d) + " with " + std::to_string(d.members.size()) + " elements";
}

std::optional<std::size_t> member_index(const RecordDesc& d, std::string_view key) {
  for (std::size_t i = 0; i < d.members.size(); ++i)
    if (d.members[i].key == key) return i;
  return std::nullopt;
}

namespace {

// Size of the fixed array in read_keyed; a record with more members is refused by both callers
// before they get there.
constexpr std::size_t kMaxMembers = 64;

// The keyed form over pairs already in visiting order.
template <class Pairs>
Status read_keyed(const RecordDesc& d, const Pairs& pairs, void* out) {
  std::array<bool, kMaxMembers> seen{};
  for (const auto& [key, value] : pairs) {
    auto idx = member_index(d, key);
    if (!idx) continue;  // not a member: its value is never looked at
    // Tested before reading, so the repeated value never overwrites the first one.
    if (seen[*idx]) return make_error(duplicate_field_text(key));
    seen[*idx] = true;
    LUMARET_TRY(d.members[*idx].read(value, out));
  }
  // Runs after all pairs are read, so a bad value is reported ahead of a missing field. The first
  // missing one in table order is named; absent members of other kinds keep their initial value.
  for (std::size_t i = 0; i < d.members.size(); ++i)
    if (!seen[i] && d.members[i].presence == Presence::required)
      return make_error(missing_field_text(d.members[i].key));
  return {};
}

Error wrong_record_type(const RecordDesc& d, const Json& v) {
  return make_error(invalid_type_text(v, expecting_text(d)));
}

}  // namespace

Status read_map_into(const RecordDesc& d, const Json& obj, void* out) {
  if (d.members.size() > kMaxMembers) return make_error("record " + std::string(d.name) + " has too many members");
  if (!obj.is_object()) return wrong_record_type(d, obj);
  // The object's std::map already walks its keys in ascending byte order.
  return read_keyed(d, obj.get_ref<const Json::object_t&>(), out);
}

Status read_entries_into(const RecordDesc& d, const KeyedEntries& entries, void* out) {
  if (d.members.size() > kMaxMembers) return make_error("record " + std::string(d.name) + " has too many members");
  // Same visiting order as an object (ascending bytes); equal keys keep the order they came in,
  // so the second of two equal keys is the one reported as a duplicate.
  std::vector<std::size_t> order(entries.size());
  // Sorting indexes leaves the entries themselves in place. Keys b, a, a are visited as a, a, b,
  // so the duplicate is reported before b is read.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].first < entries[b].first; });
  // Holds views and references into entries, so no value is copied and entries must outlive this
  // call.
  std::vector<std::pair<std::string_view, const Json&>> pairs;
  pairs.reserve(order.size());
  for (auto i : order) pairs.emplace_back(entries[i].first, entries[i].second);
  return read_keyed(d, pairs, out);
}

// Matches elements to members by position. A short array is accepted only if every member past its
// end is defaulted, which is why such members belong at the end of a table.
Status read_seq_into(const RecordDesc& d, const Json& arr, void* out) {
  if (!arr.is_array()) return wrong_record_type(d, arr);
  const std::size_t n = arr.size();
  for (std::size_t p = 0; p < d.members.size(); ++p) {
    if (p < n) {
      // Null is skipped here and the member stays not given; in the keyed form null reaches the
      // member's read function instead.
      if (d.members[p].presence == Presence::clearable && arr[p].is_null()) continue;
      LUMARET_TRY(d.members[p].read(arr[p], out));
    } else if (d.members[p].presence != Presence::defaulted) {
      return make_error(invalid_length_text(p, length_text(d)));
    }
  }
  // Checked last, so a bad element within the record's length is reported before surplus ones.
  if (n > d.members.size()) return make_error(invalid_length_text(n, "fewer elements in array"));
  return {};
}

Status read_value_into(const RecordDesc& d, const Json& v, void* out) {
  if (v.is_object()) return read_map_into(d, v, out);
  if (v.is_array()) return read_seq_into(d, v, out);
  return wrong_record_type(d, v);
}

// ---- Duplicate-aware parse ---------------------------------------------------------------------

namespace {

// Collects parser events. Members of the outermost object go into entries in source order,
// duplicates included; anything nested is built as ordinary Json inside the entry it belongs to.
class EntriesSax {
 public:
  KeyedEntries entries;
  // Set when a callback returns false, which stops the parse.
  std::string error;

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return place(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return place(Json(v)); }
  bool string(Json::string_t& v) { return place(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    // Only the first object opened is the outer one and gets no Json of its own; later ones are
    // placed as values.
    if (!started_) {
      started_ = true;
      in_top_ = true;
      return true;
    }
    Json* o = nullptr;
    if (!place(Json::object(), &o)) return false;
    stack_.push_back(o);
    keys_.emplace_back();
    return true;
  }
  bool key(Json::string_t& k) {
    // An empty stack means a key of the outer object: it opens a new entry with null until place()
    // fills it.
    if (stack_.empty()) {
      entries.emplace_back(std::move(k), Json());
    } else {
      keys_.back() = std::move(k);
    }
    return true;
  }
  bool end_object() {
    // With nothing nested open, this closes the outer object, which was never pushed.
    if (stack_.empty()) {
      in_top_ = false;
      return true;
    }
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Json* a = nullptr;
    if (!place(Json::array(), &a)) return false;
    stack_.push_back(a);
    keys_.emplace_back();
    return true;
  }
  bool end_array() {
    // The stack cannot be empty here: start_array either pushed this array or stopped the parse.
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

 private:
  // Stores a value in the newest entry, at the end of the open array, or under the pending key of
  // the open object, and reports its address so a container can be pushed. Those addresses stay
  // valid because a list grows only while none of its elements is open.
  bool place(Json v, Json** where = nullptr) {
    Json* slot;
    if (stack_.empty()) {
      // Rejects text whose outermost value is not an object, such as 5 or [1].
      if (!in_top_ || entries.empty()) {
        error = "expected a JSON object";
        return false;
      }
      slot = &entries.back().second;
      *slot = std::move(v);
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      slot = &stack_.back()->back();
    } else {
      // A key repeated in a nested object overwrites the earlier value; duplicates are kept at the
      // top level only.
      Json& s = (*stack_.back())[keys_.back()];
      s = std::move(v);
      slot = &s;
    }
    if (where) *where = slot;
    return true;
  }

  bool started_ = false;
  bool in_top_ = false;
  // Open nested containers, innermost last; they are owned by entries.
  std::vector<Json*> stack_;
  // Pending key for each open container. Arrays get an unused blank so that both stacks push and
  // pop together.
  std::vector<std::string> keys_;
};

}  // namespace

Result<KeyedEntries> parse_keyed_entries(std::string_view text) {
  EntriesSax sax;
  // Takes a pointer range, so the text needs no terminating zero.
  const bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &sax);
  if (!ok) return make_error(sax.error.empty() ? std::string("invalid JSON") : sax.error);
  return std::move(sax.entries);
}

// ---- Helpers -----------------------------------------------------------------------------------

Result<CursorParts> split_cursor(std::string_view cursor) {
  // Splits at the last comma, so the sort value may contain commas but the id may not: "Smith,
  // J,42" gives "Smith, J" and "42".
  const auto comma = cursor.rfind(',');
  if (comma == std::string_view::npos)
    return make_error("invalid cursor \"" + clip_quoted(cursor) + "\": expected a sort value and an id joined by a comma");
  // Either part may be empty: "," passes and yields two empty parts.
  return CursorParts{cursor.substr(0, comma), cursor.substr(comma + 1)};
}

}  // namespace lumaret
