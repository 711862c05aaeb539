#include "migration.h"

namespace lumaret {
// Placeholder until the schema scripts land.
Status run_migrations(sql::Connection&) { return {}; }
}  // namespace lumaret
