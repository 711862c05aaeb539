#pragma once
// The global search: one text looked for in contacts, interactions, events, actions, projects and
// notes at once, each kind cut to the same limit and in its usual order. A match is exactly SQLite's
// LIKE with the pattern "%" + query + "%" (ASCII case folded, "%" and "_" in the query as wildcards).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"
#include "results.h"

namespace lumaret::search {

inline constexpr int64_t kDefaultLimit = 20;

// A negative limit sets no bound. Deleted records are never found; with include_archived false,
// archived events, actions, projects and notes are left out (contacts and interactions never are).
Result<SearchResults> search_all(sql::Connection& conn, const std::string& user_id, const std::string& query,
                                 std::optional<int64_t> limit, bool include_archived);

}  // namespace lumaret::search
