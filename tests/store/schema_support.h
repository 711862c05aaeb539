#pragma once
// Helpers shared by the schema tests: temporary database files and readable views of a schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "store/database.h"
#include "support/scratch_dir.h"

namespace lumaret::testing_support {

// A database path in a folder of its own; the folders stay until the test process ends, since
// callers keep only the path (and the shared reference file stays open throughout).
inline std::filesystem::path fresh_db_path(const std::string& name) {
  static std::vector<std::unique_ptr<ScratchDir>> dirs;
  dirs.push_back(std::make_unique<ScratchDir>("schema-" + name));
  return *dirs.back() / "dev.db";
}

// A bare connection for building a fixture or inspecting a file, with no set-up run.
inline sql::Connection raw(const std::filesystem::path& p) {
  auto c = sql::Connection::open(p.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

inline void exec(sql::Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st.ok()) << st.error_text() << "\n" << sql;
}

inline std::vector<std::string> strings(sql::Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error_text()) << "\n" << sql;
  if (!st.ok()) return out;
  while (true) {
    auto r = st->step();
    EXPECT_TRUE(r.ok()) << sql;
    if (!r.ok() || !*r) break;
    std::string row;
    for (int i = 0; i < st->column_count(); ++i) row += (i ? "|" : "") + (st->is_null(i) ? "NULL" : st->text(i));
    out.push_back(row);
  }
  return out;
}

inline std::string one(sql::Connection& c, const std::string& sql) {
  auto v = strings(c, sql);
  return v.empty() ? "<no row>" : v[0];
}

// Each column as "name TYPE", "!" when NOT NULL, "=default" when it has one, "*" when in the key.
inline std::string columns(sql::Connection& c, const std::string& table) {
  std::string out;
  for (const auto& row :
       strings(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')")) {
    std::vector<std::string> f;
    size_t a = 0;
    for (size_t b; (b = row.find('|', a)) != std::string::npos; a = b + 1) f.push_back(row.substr(a, b - a));
    f.push_back(row.substr(a));
    if (!out.empty()) out += ", ";
    out += f[0] + " " + f[1] + (f[2] == "1" ? "!" : "") + (f[3] != "NULL" ? "=" + f[3] : "") + (f[4] != "0" ? "*" : "");
  }
  return out;
}

inline std::vector<std::string> column_names(sql::Connection& c, const std::string& table) {
  return strings(c, "SELECT name FROM pragma_table_info('" + table + "')");
}

inline std::set<std::string> tables(sql::Connection& c) {
  auto v = strings(c, "SELECT name FROM sqlite_master WHERE type='table'");
  return {v.begin(), v.end()};
}

// Named indexes as "Table(col, col DESC)" with " UNIQUE" and " PARTIAL" marks.
inline std::map<std::string, std::string> indexes(sql::Connection& c) {
  std::map<std::string, std::string> out;
  for (const auto& row : strings(
           c, "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'")) {
    auto bar = row.find('|');
    std::string name = row.substr(0, bar), table = row.substr(bar + 1);
    std::string cols;
    for (const auto& k : strings(c, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo('" + name + "') WHERE key=1")) {
      auto p1 = k.find('|'), p2 = k.rfind('|');
      std::string cid = k.substr(0, p1), cname = k.substr(p1 + 1, p2 - p1 - 1);
      if (!cols.empty()) cols += ", ";
      cols += (cid == "-2" ? "<expr>" : cname) + (k.substr(p2 + 1) == "1" ? " DESC" : "");
    }
    auto flags =
        strings(c, "SELECT \"unique\", partial FROM pragma_index_list('" + table + "') WHERE name='" + name + "'");
    std::string mark = table + "(" + cols + ")";
    if (!flags.empty() && flags[0][0] == '1') mark += " UNIQUE";
    if (!flags.empty() && flags[0].back() == '1') mark += " PARTIAL";
    out[name] = mark;
  }
  return out;
}

// Every table's stored definition and every index definition: what a no-op opening must keep.
inline std::vector<std::string> master(sql::Connection& c) {
  return strings(c, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

inline Status open_file(const std::filesystem::path& p) {
  auto db = Database::open_at(p);
  if (!db.ok()) return db.error();
  return {};
}

// Column "name TYPE" pairs of every table, as a set: upgrades append columns where a new file has
// them in place, and rebuilt tables keep the rebuild's own declared types (checked by name only).
inline std::map<std::string, std::set<std::string>> shape(sql::Connection& c, const std::set<std::string>& rebuilt) {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& t : tables(c)) {
    auto sql = rebuilt.count(t) ? "SELECT name FROM pragma_table_info('" + t + "')"
                                : "SELECT name || ' ' || type FROM pragma_table_info('" + t + "')";
    auto cols = strings(c, sql);
    out[t] = {cols.begin(), cols.end()};
  }
  return out;
}

struct Reference {
  std::map<std::string, std::string> indexes;
  sql::Connection conn;
};

inline Reference& reference() {
  static Reference* ref = [] {
    auto path = fresh_db_path("reference");
    EXPECT_TRUE(open_file(path).ok());
    EXPECT_TRUE(open_file(path).ok());
    auto* r = new Reference{{}, raw(path)};
    r->indexes = indexes(r->conn);
    return r;
  }();
  return *ref;
}

// Opens an older file twice and checks it ends with the current schema; `extra` names columns a
// rebuilt table may keep besides the current ones.
inline void expect_brought_up_to_date(const std::filesystem::path& path, const std::set<std::string>& rebuilt,
                                      const std::map<std::string, std::set<std::string>>& extra = {}) {
  auto second = open_file(path);
  ASSERT_TRUE(second.ok()) << second.error_text();
  auto c = raw(path);
  auto want = shape(reference().conn, rebuilt);
  for (const auto& [t, cols] : extra) want[t].insert(cols.begin(), cols.end());
  EXPECT_EQ(shape(c, rebuilt), want);
  EXPECT_EQ(indexes(c), reference().indexes);
  EXPECT_EQ(one(c, "PRAGMA integrity_check"), "ok");
  // A third opening finds nothing left to do.
  auto before = master(c);
  ASSERT_TRUE(open_file(path).ok());
  EXPECT_EQ(master(c), before);
}

inline std::filesystem::path old_file(const std::string& name, const std::string& sql) {
  auto path = fresh_db_path(name);
  auto c = raw(path);
  exec(c, sql);
  return path;
}

}  // namespace lumaret::testing_support
