#pragma once
// Column readers shared by the people modules (contact, tag, interaction, keep_in_touch,
// auto_log). A strict reader fails with the column-type error that names the
// column; a lenient one answers null instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::people {

// "Invalid column name: nickname"
std::string column_name_error(std::string_view name);

using sql::opt_text;
using sql::req_text;
// Integer or NULL; any other storage class fails.
Result<std::optional<int64_t>> opt_int(const sql::Statement& st, int col);
// Taken when the column holds the type, null otherwise (also for col < 0: no such column).
std::optional<std::string> lenient_text(const sql::Statement& st, int col);
std::optional<int64_t> lenient_int(const sql::Statement& st, int col);

}  // namespace lumaret::people
