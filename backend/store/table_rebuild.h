#pragma once
// Rebuilding a table under a new definition: create the new table beside the old one, copy the
// rows across, drop the old table and give the new one its name. The copy reads only columns the
// old table really has (a missing name would otherwise be read as a text constant), and fills
// values the new definition forbids to be NULL.
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/sqlite.h"

namespace lumaret::rebuild {

struct Column {
  std::string name;
  std::string definition;            // text after the quoted name in CREATE TABLE
  std::vector<std::string> sources;  // old column names, first present wins; empty means {name}
  // Expression for a NULL or missing value; "{col}" stands for the old value of new column col.
  // Empty: the column's DEFAULT for NOT NULL columns, else nothing.
  std::string fill;
  // Expression applied to the old value, "{}" standing for it.
  std::string map;
  bool copied = true;
};

struct Spec {
  std::string table = {};
  std::vector<Column> columns = {};
  // Columns added only when the old table has them, so values that later steps would otherwise
  // add back empty survive the rebuild.
  std::vector<Column> carried = {};
  std::string constraint = {};  // table constraint, or empty
  bool or_ignore = false;       // skip rows that repeat a unique key instead of failing
};

// Column names of a table as declared; empty when the table does not exist.
Result<std::vector<std::string>> table_columns(sql::Connection& conn, const std::string& table);
Result<bool> table_exists(sql::Connection& conn, const std::string& table);
Result<int64_t> row_count(sql::Connection& conn, const std::string& table);

// The rebuild itself, through "<table>__new". Runs no transaction of its own.
Status rebuild_table(sql::Connection& conn, const Spec& spec);

// Runs fn with foreign keys off inside one transaction: either all of it lands or none of it.
// Foreign keys are switched back on in both cases.
Status atomically_without_foreign_keys(sql::Connection& conn, const std::function<Status()>& fn);

}  // namespace lumaret::rebuild
