#pragma once
// The lenient list read of the notes, search and graph modules: a row that does not map is left
// out, and a failure while stepping ends the list quietly with the rows read so far. Only preparing
// the statement (the caller's business) fails a list.
#include <type_traits>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::rows {

template <class Map>
auto collect_lenient(sql::Statement& st, Map&& map)
    -> std::vector<typename std::invoke_result_t<Map&, const sql::Statement&>::value_type> {
  std::vector<typename std::invoke_result_t<Map&, const sql::Statement&>::value_type> out;
  for (;;) {
    auto row = st.step();
    if (!row.ok() || !*row) return out;
    auto item = map(static_cast<const sql::Statement&>(st));
    if (item.ok()) out.push_back(std::move(item).value());
  }
}

// The first row mapped, or the library's "no rows" error when the query found none.
template <class Map>
auto first_row(sql::Statement& st, Map&& map) -> std::invoke_result_t<Map&, const sql::Statement&> {
  LUMARET_ASSIGN(bool row, st.step());
  if (!row) return make_error(sql::kNoRows);
  return map(static_cast<const sql::Statement&>(st));
}

}  // namespace lumaret::rows
