/*
 * Moves the rows of a SQLite table into a new definition by building SQL text from a Spec and
 * running it step by step. rebuild_table asks table_columns what the old table holds, source_of
 * matches each new column to an old one, and the copy's expressions are assembled from that match.
 * State lives in the database and in the Spec, so a failed step leaves a half-done rebuild unless
 * the caller wraps it in atomically_without_foreign_keys.
 */
#include "store/table_rebuild.h"

#include <algorithm>
#include <optional>

#include "core/join.h"
#include "store/legacy_schema.h"

namespace lumaret::rebuild {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// The DEFAULT expression of a column definition, if it has one.
std::optional<std::string> default_of(const std::string& def) {
  // Finds the keyword by plain text search, so it must be written in capitals with one space after
  // it. A quoted default is read to its closing quote because it may hold spaces; any other ends
  // at the next space: "INTEGER NOT NULL DEFAULT 0 CHECK (x)" gives "0".
  size_t p = def.find("DEFAULT ");
  if (p == std::string::npos) return std::nullopt;
  p += 8;
  if (def[p] == '\'') {
    size_t e = def.find('\'', p + 1);
    return def.substr(p, e - p + 1);
  }
  size_t e = def.find(' ', p);
  return def.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// Name of the old column that feeds `c`, if the old table has one.
std::optional<std::string> source_of(const Column& c, const std::vector<std::string>& old_cols) {
  // Candidate order decides, not the old table's order. Names match without regard to case, as in
  // SQLite, and the old table's own spelling is returned.
  std::vector<std::string> candidates = c.sources.empty() ? std::vector<std::string>{c.name} : c.sources;
  for (const auto& cand : candidates)
    for (const auto& have : old_cols)
      if (lower(cand) == lower(have)) return have;
  return std::nullopt;
}

}  // namespace

Result<std::vector<std::string>> table_columns(sql::Connection& conn, const std::string& table) {
  auto st = conn.cached("SELECT name FROM pragma_table_info(?1)");
  if (!st.ok()) return st.error();
  (*st)->bind(1, table);
  std::vector<std::string> out;
  while (true) {
    auto r = (*st)->step();
    if (!r.ok()) return r.error();
    if (!*r) break;
    out.push_back((*st)->text(0));
  }
  return out;
}

Result<bool> table_exists(sql::Connection& conn, const std::string& table) {
  auto n = conn.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1", table);
  if (!n.ok()) return n.error();
  return *n > 0;
}

Result<int64_t> row_count(sql::Connection& conn, const std::string& table) {
  auto st = conn.prepare("SELECT COUNT(*) FROM " + sql::quoted_name(table));
  if (!st.ok()) return st.error();
  auto r = st->step();
  if (!r.ok()) return r.error();
  return st->int64(0);
}

Status rebuild_table(sql::Connection& conn, const Spec& spec) {
  const std::string temp = spec.table + "__new";
  LUMARET_ASSIGN(bool exists, table_exists(conn, spec.table));
  std::vector<std::string> old_cols;
  if (exists) {
    LUMARET_ASSIGN(old_cols, table_columns(conn, spec.table));
  }

  // Pointers into the caller's Spec, valid for this call. Without an old table old_cols is empty,
  // so no carried column is added.
  std::vector<const Column*> cols;
  for (const auto& c : spec.columns) cols.push_back(&c);
  for (const auto& c : spec.carried)
    if (source_of(c, old_cols)) cols.push_back(&c);

  std::vector<std::string> defs;
  for (const Column* c : cols) defs.push_back(sql::quoted_name(c->name) + " " + c->definition);
  if (!spec.constraint.empty()) defs.push_back(spec.constraint);

  // Clears a leftover temporary table, which CREATE TABLE IF NOT EXISTS would otherwise silently
  // keep with its old columns.
  LUMARET_TRY(conn.exec("DROP TABLE IF EXISTS " + sql::quoted_name(temp)));
  LUMARET_TRY(conn.exec("CREATE TABLE IF NOT EXISTS " + sql::quoted_name(temp) + " (" + join(defs, ", ") + ")"));

  if (exists) {
    std::vector<std::string> targets, exprs;
    for (const Column* c : cols) {
      if (!c->copied) continue;
      auto src = source_of(*c, old_cols);
      std::string expr;
      if (src) {
        expr = sql::quoted_name(*src);
        if (!c->map.empty()) {
          std::string m = c->map;
          replace_all(m, "{}", expr);
          expr = m;
        }
      }
      std::string fill = c->fill;
      bool not_null = c->definition.find("NOT NULL") != std::string::npos;
      bool key = c->definition.find("PRIMARY KEY") != std::string::npos;
      // A NOT NULL column without a fill falls back to its DEFAULT, or to the empty text. Key
      // columns are left out, since one shared filler would make their rows collide.
      if (fill.empty() && not_null && !key) fill = default_of(c->definition).value_or("''");
      // "{col}" in a fill reads the old value of another new column, or NULL when there is none.
      for (const Column* other : cols) {
        std::string ph = "{" + other->name + "}";
        if (fill.find(ph) == std::string::npos) continue;
        auto osrc = source_of(*other, old_cols);
        replace_all(fill, ph, osrc ? sql::quoted_name(*osrc) : "NULL");
      }
      // For a NOT NULL DEFAULT 0 column fed by old column n, this yields COALESCE(n, 0), with the
      // name quoted. With no source the fill stands alone.
      if (!expr.empty() && !fill.empty()) expr = "COALESCE(" + expr + ", " + fill + ")";
      if (expr.empty()) expr = fill;
      if (expr.empty()) continue;  // nothing to copy: the column takes its default
      targets.push_back(c->name);
      exprs.push_back(expr);
    }
    // In SQLite, OR IGNORE also passes over rows that break a NOT NULL or CHECK constraint.
    std::string verb = spec.or_ignore ? "INSERT OR IGNORE INTO " : "INSERT INTO ";
    LUMARET_TRY(conn.exec(verb + sql::quoted_name(temp) + " (" + join(quote_columns(targets), ", ") + ") SELECT " +
                          join(exprs, ", ") + " FROM " + sql::quoted_name(spec.table)));
    // Reached only after the copy succeeded. With foreign keys on, SQLite would first delete the
    // rows implicitly, which can fire cascades in referring tables.
    LUMARET_TRY(conn.exec("DROP TABLE " + sql::quoted_name(spec.table)));
  }
  return conn.exec("ALTER TABLE " + sql::quoted_name(temp) + " RENAME TO " + sql::quoted_name(spec.table));
}

Status atomically_without_foreign_keys(sql::Connection& conn, const std::function<Status()>& fn) {
  // SQLite ignores a change of foreign_keys inside a transaction: switch first, then begin.
  LUMARET_TRY(conn.exec("PRAGMA foreign_keys=OFF; BEGIN TRANSACTION;"));
  Status st = fn();
  if (st.ok()) st = conn.exec("COMMIT;");
  // SQLite may already have rolled back by itself after some errors, and a second ROLLBACK would
  // then fail. A failed COMMIT also ends up here.
  if (!st.ok() && conn.in_transaction()) (void)conn.exec("ROLLBACK;");
  // Must follow the end of the transaction, or the switch would be ignored. An error from fn or
  // COMMIT takes precedence over one from here.
  Status on = conn.exec("PRAGMA foreign_keys=ON;");
  if (!st.ok()) return st;
  return on;
}

}  // namespace lumaret::rebuild
