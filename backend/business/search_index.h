#pragma once
// A trigram side index per searchable kind (contentless FTS5 tables kept current by triggers on the
// record tables, on every connection, since the tokenizer is built into SQLite) and the order
// indexes the search's ORDER BY clauses walk. The index only narrows the rows the search reads:
// every answer is still decided by the search's own LIKE, so it never changes what is found.
//
// Each indexed text carries two sentinel characters at its end, so every occurrence of one or two
// characters begins some trigram: short queries are narrowed through the index's term list.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::search_index {

// Creates what is missing. A kind whose triggers were missing (a new database, or a record table
// rebuilt by an upgrade, which drops its triggers) gets its side table filled anew from the records.
Status ensure(sql::Connection& conn);

// How the search reads one kind for one query.
struct Plan {
  enum class Way {
    scan,    // the kind's own query over all of the user's rows (the index cannot narrow enough)
    lookup,  // few candidates: fetch them by rowid, then order them
    filter,  // many candidates: walk the order index, reading only rows among the candidates
    none,    // no row can match
  };
  Way way = Way::scan;
  std::string match;  // FTS5 query naming a superset of the matching rows (lookup and filter)
  std::string side;   // the side table `match` runs on
};

// Chooses the way for one record table ("Note", "Contact", ...) and the text of a LIKE "%query%".
Result<Plan> plan(sql::Connection& conn, std::string_view record_table, std::string_view query);

// The trigrams of the query's longest run without wildcards, all required; none when that run is
// shorter than three characters or the query is not UTF-8.
std::optional<std::string> trigram_match(std::string_view query);

}  // namespace lumaret::search_index
