#pragma once
// The lenient list read of the notes, search, graph and planning lists. A row that does not map (a
// value of its own that the record cannot take) is left out of the list, counted, and the count
// written to standard error with the first such row's error. A step that fails (a disk or
// corruption error, an interrupted read) fails the list with its error: a shorter list would look
// like the whole one.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::rows {

// "[list] left out 2 unreadable rows: <first error>".
void report_left_out(std::size_t count, const std::string& first_error);

template <class Map>
auto collect_lenient(sql::Statement& st, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const sql::Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map&, const sql::Statement&>::value_type> out;
  std::size_t left_out = 0;
  std::string first_error;
  for (;;) {
    auto row = st.step();
    if (!row.ok()) return row.error();
    if (!*row) break;
    auto item = map(static_cast<const sql::Statement&>(st));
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
auto first_row(sql::Statement& st, Map&& map) -> std::invoke_result_t<Map&, const sql::Statement&> {
  LUMARET_ASSIGN(bool row, st.step());
  if (!row) return sql::no_rows();
  return map(static_cast<const sql::Statement&>(st));
}

}  // namespace lumaret::rows
