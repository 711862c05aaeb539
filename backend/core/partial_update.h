#pragma once
// The statement of an update command: "UPDATE {table} SET a = ?1, b = ?2 WHERE id = ?3", naming only
// the columns the update touches. A column is left out (the stored value stays), set to a value, or
// set to NULL (an emptied field); the three states of an update input's member map onto these.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::sql {

// A member that was given or not, and when given holds a value or nothing (cleared): Clearable<V>.
template <class F>
concept ClearableField = requires(const F& f) {
  { f.given() } -> std::convertible_to<bool>;
  { f.stored().has_value() } -> std::convertible_to<bool>;
};

class PartialUpdate {
 public:
  // `table` stands in the SQL as written (quoted by the caller where it must be).
  explicit PartialUpdate(std::string table) : table_(std::move(table)) {}

  // The column takes this value; an empty optional (or Null) stores NULL.
  PartialUpdate& set(const char* column, Null) { return add(column, Set::null); }
  PartialUpdate& set(const char* column, int64_t v) { return add(column, Set::integer, v); }
  PartialUpdate& set(const char* column, int v) { return set(column, int64_t{v}); }
  PartialUpdate& set(const char* column, bool v) { return set(column, int64_t{v ? 1 : 0}); }
  PartialUpdate& set(const char* column, std::string_view v) { return add(column, Set::text, 0, v); }
  PartialUpdate& set(const char* column, const std::string& v) { return set(column, std::string_view(v)); }
  PartialUpdate& set(const char* column, const char* v) { return set(column, std::string_view(v)); }
  template <class T>
  PartialUpdate& set(const char* column, const std::optional<T>& v) {
    return v ? set(column, *v) : set(column, Null{});
  }

  // Only a given member touches its column: an optional when it holds a value; a clearable member
  // with its value, or with NULL when it was cleared.
  template <class T>
  PartialUpdate& set_given(const char* column, const std::optional<T>& v) {
    return v ? set(column, *v) : *this;
  }
  template <ClearableField F>
  PartialUpdate& set_given(const char* column, const F& f) {
    return f.given() ? set(column, f.stored()) : *this;
  }

  bool empty() const { return sets_.empty(); }
  // The statement; with no column it is "UPDATE t SET  WHERE id = ?1", which SQLite refuses.
  std::string sql() const;
  // Binds the values in order and `id` last, then runs the statement (from the connection's cache).
  Status run(Connection& conn, std::string_view id) const;

 private:
  struct Set {
    enum Kind { null, integer, text };
    const char* column;
    Kind kind;
    int64_t integer_value = 0;
    std::string text_value;
  };
  PartialUpdate& add(const char* column, Set::Kind kind, int64_t integer = 0, std::string_view text = {}) {
    sets_.push_back(Set{column, kind, integer, std::string(text)});
    return *this;
  }
  std::string table_;
  std::vector<Set> sets_;
};

}  // namespace lumaret::sql
