#pragma once
#include <string>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {
// The schema set-up, run on every opening of the database file before the handle is shared:
// creates the current schema on a new file and brings any older layout up to it. No version is
// stored: every step asks the database whether its work is still to be done.
Status run_migrations(sql::Connection& conn);

// Whether a table has a column (SQLite compares the names without regard to case).
Result<bool> has_column(sql::Connection& conn, const std::string& table, const std::string& column);
// Adds the column where it is missing; writes nothing on a table that has it. `table` and `column`
// come from the code, never from data.
Status add_missing_column(sql::Connection& conn, const std::string& table, const std::string& column,
                          const std::string& type);
// Whether `table` (compared without regard to case) is one of the cloud link's exchange tables, or
// SQLite's own sqlite_sequence that their AUTOINCREMENT keys bring.
bool is_sync_exchange_table(const std::string& table);

// The names of the cloud link's triggers begin with this. The sync makes them on a link's first
// pass and drops them at logout; the set-up puts back any that a table rebuild dropped.
inline constexpr const char* kLinkTriggerPrefix = "Sync";
}  // namespace lumaret
