#pragma once
// The one reader of JSON records: command inputs, the cloud server's answers, stored lists. Each
// record is described once, by a table of members (key, presence, where the value goes); the keyed
// form (a JSON object), the positional form (a JSON array), the value rules and every error text
// live here, so a record is a short description and never a hand-written parse.
//
//   using namespace lumaret::fields;
//   static const RecordSpec<CreateTagInput> spec{
//       "CreateTagInput",
//       {
//           required<&CreateTagInput::user_id>("user_id"),
//           required<&CreateTagInput::name>("name"),
//       },
//   };
//   Result<CreateTagInput> r = spec.read(json);
//
// Defaults are the default member initialisers of the record struct: a defaulted member simply
// keeps its initial value when its key is absent (or its array position is past the end).
#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

namespace lumaret {

using Json = nlohmann::json;

// ---- Descriptions and error texts -------------------------------------------------------------

// Shortest decimal form that reads back to `d`: "5.0", "0.001", "1e20", "1.5e-7".
std::string format_float(double d);
// How a received value is named in "invalid type"/"invalid value" texts: null, boolean `true`,
// integer `42`, floating point `5.0`, string "a\n", sequence, map.
std::string describe_value(const Json& v);
// A text in double quotes with \" \\ \n \r \t escaped and other control characters as \u{1b}; only
// error texts use it, so a text past 200 characters or 600 written bytes is cut there (between
// characters, never inside an escape) and ends in "…" inside the quotes.
std::string quote_debug(std::string_view s);

std::string invalid_type_text(const Json& v, std::string_view expected);
std::string invalid_value_text(std::string_view description, std::string_view expected);
std::string invalid_length_text(std::size_t n, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "unknown variant `x`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names);

// ---- Parsing received text ---------------------------------------------------------------------

// How deeply a received text may nest arrays and objects. Records are a few levels deep; a deeper
// text is refused before it is built, so a hostile one cannot make the process grow.
inline constexpr int kMaxJsonDepth = 64;
// "参数嵌套过深（超过 64 层），已拒绝"
std::string json_too_deep_text();
// Parses JSON text without building any array or object nested deeper than `max_depth` levels
// below the top one: such a value is left out and `too_deep` set. Text that is no JSON gives a
// discarded value, as nlohmann's parse without exceptions does.
Json parse_json_bounded(std::string_view text, int max_depth, bool& too_deep);

// ---- Value rules ------------------------------------------------------------------------------

Result<std::string> read_text(const Json& v);  // expected "a string"
Result<int64_t> read_i64(const Json& v);       // expected "i64"
Result<int32_t> read_i32(const Json& v);       // expected "i32"
Result<float> read_f32(const Json& v);         // any number, to the nearest float; expected "f32"
Result<bool> read_bool(const Json& v);         // expected "a boolean"
// A unit-only enumeration: a string naming a member exactly, or an object with exactly one key
// naming a member whose value is null. Gives the index into `names`.
Result<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names);
// The name half of the above: an exact match, or "unknown variant".
Result<std::size_t> variant_index(std::string_view name, std::span<const std::string_view> names);

// ValueRule<V>::read(const Json&) -> Result<V>. Records and enumerations add their own
// specialisations next to their declaration.
template <class V>
struct ValueRule;

template <>
struct ValueRule<std::string> {
  static Result<std::string> read(const Json& v) { return read_text(v); }
};
template <>
struct ValueRule<int64_t> {
  static Result<int64_t> read(const Json& v) { return read_i64(v); }
};
template <>
struct ValueRule<int32_t> {
  static Result<int32_t> read(const Json& v) { return read_i32(v); }
};
template <>
struct ValueRule<float> {
  static Result<float> read(const Json& v) { return read_f32(v); }
};
template <>
struct ValueRule<bool> {
  static Result<bool> read(const Json& v) { return read_bool(v); }
};
// Any JSON value, taken as it is.
template <>
struct ValueRule<Json> {
  static Result<Json> read(const Json& v) { return v; }
};
template <class V>
struct ValueRule<std::optional<V>> {
  static Result<std::optional<V>> read(const Json& v) {
    if (v.is_null()) return std::optional<V>{};
    auto r = ValueRule<V>::read(v);
    if (!r.ok()) return r.error();
    return std::optional<V>(std::move(r).value());
  }
};

// A member of an update input that can empty its stored value. Three states: not given (the
// stored value stays), cleared (the column becomes NULL) and set.
template <class V>
class Clearable {
 public:
  Clearable() = default;
  template <class U>
  requires(std::is_constructible_v<V, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Clearable>) Clearable(U&& v)
      : given_(true), value_(std::in_place, std::forward<U>(v)) {}
  static Clearable cleared() {
    Clearable c;
    c.given_ = true;
    return c;
  }

  // Given as a value or as a request to empty the column.
  bool given() const { return given_; }
  explicit operator bool() const { return given_; }
  bool clears() const { return given_ && !value_; }
  // What the column holds after the update: the value, or nothing (NULL) when cleared.
  const std::optional<V>& stored() const { return value_; }

  bool operator==(const Clearable&) const = default;
  template <class U>
  requires std::equality_comparable_with<V, U>
  bool operator==(const U& v) const { return value_ && *value_ == v; }

 private:
  bool given_ = false;
  std::optional<V> value_;
};
// Null is the request to empty the column.
template <class V>
struct ValueRule<Clearable<V>> {
  static Result<Clearable<V>> read(const Json& v) {
    if (v.is_null()) return Clearable<V>::cleared();
    auto r = ValueRule<V>::read(v);
    if (!r.ok()) return r.error();
    return Clearable<V>(std::move(r).value());
  }
};

Error not_a_sequence(const Json& v);
template <class V>
struct ValueRule<std::vector<V>> {
  static Result<std::vector<V>> read(const Json& v) {
    if (!v.is_array()) return not_a_sequence(v);
    std::vector<V> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = ValueRule<V>::read(item);
      if (!r.ok()) return r.error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
};

// ---- Record descriptions ----------------------------------------------------------------------

enum class Presence {
  required,   // must be present; null is a wrong type
  optional,   // absent or null: not given (the member's type is std::optional)
  defaulted,  // absent: keeps the struct's initial value; present: read by its type's rule
  // Update inputs only (the member's type is Clearable). Keyed form: absent is not given, null
  // empties the column. The positional form has no way to leave a member out, so there null
  // stays "not given" and an array never empties a column.
  clearable,
};

// The type-erased description the reading algorithms walk.
struct MemberDesc {
  std::string_view key;
  Presence presence;
  Status (*read)(const Json& v, void* record);
};

// Which fault a record reports when it has several.
enum class Checking {
  // The command layer's rule for inputs: an object's keys in ascending byte order, each value read
  // as it comes, then the first missing member in declaration order; an array member by member,
  // then its surplus ("fewer elements in array").
  by_key,
  // The rule of the cloud server's answers: the members in declaration order, each one absent or
  // of the wrong type reported at its turn; an array whose length is not the record's is refused
  // (against the length text) before any member is read.
  by_member,
};

struct RecordDesc {
  std::string_view name;  // "ListProjectsParams"
  std::span<const MemberDesc> members;
  Checking checking = Checking::by_key;
};

// Key/value pairs as some source holds them, duplicates included (see parse_keyed_entries).
using KeyedEntries = std::vector<std::pair<std::string, Json>>;

// "struct ListProjectsParams" and "struct ListProjectsParams with 5 elements" ("with 1 element").
std::string expecting_text(const RecordDesc& d);
std::string length_text(const RecordDesc& d);
std::optional<std::size_t> member_index(const RecordDesc& d, std::string_view key);

// The algorithms; `out` points at a record already holding its defaults. The keyed form from
// entries always checks by key.
Status read_value_into(const RecordDesc& d, const Json& v, void* out);
Status read_map_into(const RecordDesc& d, const Json& obj, void* out);
Status read_entries_into(const RecordDesc& d, const KeyedEntries& entries, void* out);
Status read_seq_into(const RecordDesc& d, const Json& arr, void* out);

// The one parser that sees a key given twice (nlohmann's own keeps only the last of equal keys).
// Both refuse anything but white space after the value, with nlohmann's syntax text.
//
// Parses JSON text whose top level is an object and keeps every key/value pair, in the order
// written and duplicates included, for the keyed form to report. Values below the top level are
// ordinary JSON values.
Result<KeyedEntries> parse_keyed_entries(std::string_view text);
// Parses one JSON value and refuses a key that any object gives twice: "duplicate field `k`" for
// the first such key in the text. A syntax error anywhere is reported before any repeated key.
Result<Json> parse_strict_json(std::string_view text);

namespace detail {
template <class M>
struct MemberPtr;
template <class C, class V>
struct MemberPtr<V C::*> {
  using record = C;
  using value = V;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsClearable : std::false_type {};
template <class T>
struct IsClearable<Clearable<T>> : std::true_type {};

template <auto M>
Status read_member(const Json& v, void* rec) {
  using P = MemberPtr<decltype(M)>;
  auto r = ValueRule<typename P::value>::read(v);
  if (!r.ok()) return r.error();
  static_cast<typename P::record*>(rec)->*M = std::move(r).value();
  return {};
}
}  // namespace detail

// Member builders, kept in their own namespace so `optional` never meets std::optional.
namespace fields {
template <auto M>
MemberDesc required(std::string_view key) {
  static_assert(!detail::IsOptional<typename detail::MemberPtr<decltype(M)>::value>::value,
                "a required member has a plain type");
  return {key, Presence::required, &detail::read_member<M>};
}
template <auto M>
MemberDesc optional(std::string_view key) {
  static_assert(detail::IsOptional<typename detail::MemberPtr<decltype(M)>::value>::value,
                "an optional member is a std::optional");
  return {key, Presence::optional, &detail::read_member<M>};
}
template <auto M>
MemberDesc clearable(std::string_view key) {
  static_assert(detail::IsClearable<typename detail::MemberPtr<decltype(M)>::value>::value,
                "a clearable member is a Clearable");
  return {key, Presence::clearable, &detail::read_member<M>};
}
template <auto M>
MemberDesc defaulted(std::string_view key) {
  return {key, Presence::defaulted, &detail::read_member<M>};
}
}  // namespace fields

// One record's table. Build it once (a function-local static) and read through it.
template <class T>
class RecordSpec {
 public:
  RecordSpec(std::string_view name, std::initializer_list<MemberDesc> members, Checking checking = Checking::by_key)
      : members_(members), desc_{name, std::span<const MemberDesc>(members_), checking} {}
  RecordSpec(const RecordSpec&) = delete;
  RecordSpec& operator=(const RecordSpec&) = delete;

  const RecordDesc& desc() const { return desc_; }
  std::string expecting() const { return expecting_text(desc_); }
  std::optional<std::size_t> field(std::string_view key) const { return member_index(desc_, key); }

  Result<T> read(const Json& v) const {
    return run([&](void* o) { return read_value_into(desc_, v, o); });
  }
  Result<T> from_map(const Json& obj) const {
    return run([&](void* o) { return read_map_into(desc_, obj, o); });
  }
  Result<T> from_entries(const KeyedEntries& e) const {
    return run([&](void* o) { return read_entries_into(desc_, e, o); });
  }
  Result<T> from_seq(const Json& arr) const {
    return run([&](void* o) { return read_seq_into(desc_, arr, o); });
  }

 private:
  template <class F>
  static Result<T> run(F&& f) {
    T out{};
    Status s = f(static_cast<void*>(&out));
    if (!s.ok()) return s.error();
    return out;
  }
  std::vector<MemberDesc> members_;
  RecordDesc desc_;
};

// A record read by its table wherever it stands (a member of another record, an element of a
// list): declare, in the record's own namespace, a function
//   const RecordSpec<T>& record_spec(std::type_identity<T>);
// and argument-dependent lookup finds it.
template <class V>
requires requires { record_spec(std::type_identity<V>{}); }
struct ValueRule<V> {
  static Result<V> read(const Json& v) { return record_spec(std::type_identity<V>{}).read(v); }
};

// The named operations of one input, e.g. for (ListProjectsParams, list_projects_params):
//   read_list_projects_params(json)          any JSON value: object, array or a type error
//   list_projects_params_from_map(object)    keyed form
//   list_projects_params_from_entries(kv)    keyed form from pairs that may repeat a key
//   list_projects_params_from_seq(array)     positional form
//   list_projects_params_field(key)          member index, or none for a key that is ignored
//   list_projects_params_expecting()         "struct ListProjectsParams"
#define LUMARET_INPUT_READERS(Type, prefix)                                                     \
  ::lumaret::Result<Type> read_##prefix(const ::nlohmann::json& v);                             \
  ::lumaret::Result<Type> prefix##_from_map(const ::nlohmann::json& obj);                       \
  ::lumaret::Result<Type> prefix##_from_entries(const ::lumaret::KeyedEntries& e);              \
  ::lumaret::Result<Type> prefix##_from_seq(const ::nlohmann::json& arr);                       \
  std::optional<std::size_t> prefix##_field(std::string_view key);                              \
  std::string prefix##_expecting();                                                             \
  template <>                                                                                   \
  struct ValueRule<Type> {                                                                      \
    static ::lumaret::Result<Type> read(const ::nlohmann::json& v) { return read_##prefix(v); } \
  }

// Defines the operations above over `spec_fn()`, a function returning the record's RecordSpec.
#define LUMARET_INPUT_READERS_DEFINE(Type, prefix, spec_fn)                                              \
  ::lumaret::Result<Type> read_##prefix(const ::nlohmann::json& v) { return spec_fn().read(v); }         \
  ::lumaret::Result<Type> prefix##_from_map(const ::nlohmann::json& o) { return spec_fn().from_map(o); } \
  ::lumaret::Result<Type> prefix##_from_entries(const ::lumaret::KeyedEntries& e) {                      \
    return spec_fn().from_entries(e);                                                                    \
  }                                                                                                      \
  ::lumaret::Result<Type> prefix##_from_seq(const ::nlohmann::json& a) { return spec_fn().from_seq(a); } \
  std::optional<std::size_t> prefix##_field(std::string_view key) { return spec_fn().field(key); }       \
  std::string prefix##_expecting() { return spec_fn().expecting(); }

}  // namespace lumaret
