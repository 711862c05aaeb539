/*
 * Words the one error line for rows a list skipped, singular when the count is one.
 */
#include "business/lenient_rows.h"

#include "core/err_line.h"

namespace lumaret::rows {

void report_left_out(std::size_t count, const std::string& first_error) {
  err_line("[list] left out " + std::to_string(count) + (count == 1 ? " unreadable row: " : " unreadable rows: ") +
           first_error);
}

}  // namespace lumaret::rows
