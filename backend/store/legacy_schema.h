#pragma once
// Conversion of the oldest layout (camelCase columns, rows tied to their user through "ownerId")
// to the snake_case naming that every later upgrade step and the business code rely on.
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

// Converts a file in the oldest layout, once, in one transaction; does nothing on any other file.
Status migrate_legacy_schema(sql::Connection& conn);

// Each name between double quotes, nothing else changed (callers pass fixed names only).
std::vector<std::string> quote_columns(const std::vector<std::string>& names);

}  // namespace lumaret
