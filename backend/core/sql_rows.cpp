/*
 * Reads typed columns and words the messages for rows that do not fit, a wrong storage class being
 * an error in opt_int and null in the lenient readers.
 */
#include "core/sql_rows.h"

#include "core/err_line.h"

namespace lumaret::sql {

std::string column_name_error(std::string_view name) { return "Invalid column name: " + std::string(name); }

Result<std::optional<int64_t>> opt_int(const Statement& st, int col) {
  // The type is checked before the value is read, because SQLite would otherwise convert text or a
  // float to an integer without complaint.
  int t = st.column_type(col);
  if (t == SQLITE_NULL) return std::optional<int64_t>{};
  if (t != SQLITE_INTEGER) return make_error(ErrorKind::failed, st.column_type_error(col));
  return std::optional<int64_t>(st.int64(col));
}

std::optional<std::string> lenient_text(const Statement& st, int col) {
  // The test for a negative index comes first, so a missing column never reaches SQLite.
  if (col < 0 || st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  return st.text(col);
}

std::optional<int64_t> lenient_int(const Statement& st, int col) {
  if (col < 0 || st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
  return st.int64(col);
}

void report_left_out(std::size_t count, const std::string& first_error) {
  err_line("[list] left out " + std::to_string(count) + (count == 1 ? " unreadable row: " : " unreadable rows: ") +
           first_error);
}

}  // namespace lumaret::sql
