#pragma once
#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {
// The schema set-up, run on every opening of the database file before the handle is shared:
// creates the current schema on a new file and brings any older layout up to it. No version is
// stored: every step asks the database whether its work is still to be done.
Status run_migrations(sql::Connection& conn);
}  // namespace lumaret
