#pragma once
// Row helpers shared by every module that reads records (contacts, tags, interactions, actions,
// events, projects, reminders, notes, search, graph, archive, ...), beside the SQLite layer's
// req_text / opt_text / collect.
//
// Column readers: a strict one fails with the column-type error that names the column; a lenient
// one answers null instead.
//
// The lenient list read: a row that does not map (a value of its own that the record cannot take)
// is left out of the list, counted, and the count written to standard error with the first such
// row's error. A step that fails (a disk or corruption error, an interrupted read) fails the list
// with its error: a shorter list would look like the whole one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::sql {

// "Invalid column name: nickname"
std::string column_name_error(std::string_view name);

// Integer or NULL; any other storage class fails.
Result<std::optional<int64_t>> opt_int(const Statement& st, int col);
// Taken when the column holds the type, null otherwise (also for col < 0: no such column).
std::optional<std::string> lenient_text(const Statement& st, int col);
std::optional<int64_t> lenient_int(const Statement& st, int col);

// "[list] left out 2 unreadable rows: <first error>".
void report_left_out(std::size_t count, const std::string& first_error);

template <class Map>
auto collect_lenient(Statement& st, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type> out;
  std::size_t left_out = 0;
  std::string first_error;
  for (;;) {
    auto row = st.step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    auto item = map(static_cast<const Statement&>(st));
    if (item.ok()) {
      out.push_back(std::move(item).value());
    } else if (left_out++ == 0) {
      first_error = item.error_text();
    }
  }
  if (left_out > 0) report_left_out(left_out, first_error);
  return out;
}

// The first row mapped, or the library's "no rows" error when the query found none.
template <class Map>
auto first_row(Statement& st, Map&& map) -> std::invoke_result_t<Map&, const Statement&> {
  LUMARET_ASSIGN(bool row, st.step());
  if (!row) return no_rows();
  return map(static_cast<const Statement&>(st));
}

}  // namespace lumaret::sql
