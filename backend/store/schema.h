#pragma once
// The two base scripts of the schema. Both run on every opening and only create what is missing:
// the table script the tables of the first layout, the index script the indexes and, at its end,
// the two account tables with theirs. Later columns, tables and indexes come from the upgrade steps.
#include <string>
#include <vector>

namespace lumaret::schema {

extern const char* const kTableScript;
extern const char* const kIndexScript;

// One statement of the index script, with what it needs from the table it indexes.
struct IndexStatement {
  std::string sql;                   // the statement, with its trailing ';'
  std::string index;                 // empty for the CREATE TABLE statements
  std::string table;                 // empty for the CREATE TABLE statements
  std::vector<std::string> columns;  // plain column names, DESC stripped
};

// The index script split into its statements, in order.
const std::vector<IndexStatement>& index_statements();

}  // namespace lumaret::schema
