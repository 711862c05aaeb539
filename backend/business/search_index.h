#pragma once
// A trigram side index per searchable kind (FTS5 tables kept current by triggers on the record
// tables, on every connection, since the tokenizer is built into SQLite) and the order indexes the
// search's ORDER BY clauses walk. The index only narrows the rows the search looks at: every answer
// is still decided by the search's own LIKE, so it can never change what is found.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::search_index {

// Creates what is missing. A kind whose triggers were missing (a new database, or a record table
// rebuilt by an upgrade, which drops its triggers) gets its side table filled anew from the records.
Status ensure(sql::Connection& conn);

// An FTS5 query that every text containing `query` under LIKE "%query%" satisfies: the trigrams of
// the query's longest run without wildcards, all required. None when that run is shorter than three
// characters, when the trigram index cannot narrow anything.
std::optional<std::string> candidate_match(std::string_view query);

// The side table of a record table ("Note" -> "search_note").
std::string side_table(std::string_view record_table);

}  // namespace lumaret::search_index
