#pragma once
// The global search: one text looked for in contacts, interactions, events, actions, projects and
// notes at once, each kind cut to the same limit and in its usual order. A match is exactly SQLite's
// LIKE with the pattern "%" + query + "%" (ASCII case folded, "%" and "_" in the query as wildcards),
// for a query of up to 200 characters; a longer one is looked for by its first 200.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"
#include "records.h"
#include "results/search.h"

namespace lumaret::search {

inline constexpr int64_t kDefaultLimit = 20;
// Only this many characters of a query are looked for (cut on a character boundary): past them a
// match is decided by the query's beginning.
inline constexpr size_t kMaxQueryChars = 200;

// A negative limit sets no bound. Deleted records are never found; with include_archived false,
// archived events, actions, projects and notes are left out (contacts and interactions never are).
Result<SearchResults> search_all(sql::Connection& conn, const std::string& user_id, const std::string& query,
                                 std::optional<int64_t> limit, bool include_archived);

}  // namespace lumaret::search
