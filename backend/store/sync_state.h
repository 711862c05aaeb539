#pragma once
// The SyncState table: named text values that belong to no user's records (the cloud link's
// state, the editor's recent files). Callers own the keys and the format of the values; these
// operations only store them, on the connection the caller holds.
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret {

// The value under `key`, or nullopt when the key has no row (the empty text is a value).
Result<std::optional<std::string>> config_get(sql::Connection& conn, const std::string& key);
// Inserts the key or replaces its value.
Status config_set(sql::Connection& conn, const std::string& key, const std::string& value);
// Removing a key that has no row is no error.
Status config_delete(sql::Connection& conn, const std::string& key);
// Removes every key, whoever owns it.
Status config_clear(sql::Connection& conn);

}  // namespace lumaret
