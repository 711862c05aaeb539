#pragma once
// Thin RAII layer over SQLite's C API. Every value is bound, never spliced into SQL text; statements
// used on hot paths come from a per-connection cache keyed by their SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace lumaret::sql {

// What a lookup that expected one row says when there was none; callers pass it through unchanged.
inline constexpr const char* kNoRows = "Query returned no rows";
// The lookup's failure when the row is not there (or not live): kNoRows, of the kind not_found.
inline Error no_rows() { return make_error(ErrorKind::not_found, kNoRows); }
// A business rule's refusal (an unknown template, a missing contact) travels as this layer's
// invalid-parameter error, whose text callers already show, with the kind of its cause.
inline Error rule_error(ErrorKind kind, const std::string& message) {
  return make_error(kind, "Invalid parameter name: " + message);
}

// A table, column or trigger name for SQL text: between double quotes and otherwise unchanged.
// Only names fixed in the code pass through here (values are always bound), so nothing is escaped;
// the legacy conversion's column lists are specified that way.
inline std::string quoted_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The kind of a failure with SQLite's result code `rc`: the refusals of the disk or the folder
// (I/O, full, read-only, cannot open) are I/O, which a start on such a disk answers by opening the
// file another way; a broken constraint (a key taken, a row pointed at missing) is a conflict.
ErrorKind error_kind_of(int rc);

struct Null {};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_), bind_error_(std::move(o.bind_error_)) {
    o.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in the SQL text (?1, ?2, ...).
  Statement& bind(int idx, Null);
  Statement& bind(int idx, std::nullptr_t) { return bind(idx, Null{}); }
  Statement& bind(int idx, int64_t v);
  Statement& bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  Statement& bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(int idx, double v);
  Statement& bind(int idx, std::string_view v);
  Statement& bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
  Statement& bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
  template <class T>
  Statement& bind(int idx, const std::optional<T>& v) {
    if (v) return bind(idx, *v);
    return bind(idx, Null{});
  }

  // Binds every argument in order, from ?1.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 1;
    (bind(i++, args), ...);
    return *this;
  }

  // true: a row is ready; false: done. A bind error recorded earlier is reported here.
  Result<bool> step();
  // Steps to the end, expecting no row.
  Status run();
  void reset();

  int column_count() const;
  int column_type(int col) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  bool is_null(int col) const;
  // Text form of any storage class (an integer in a text column reads as its decimal text).
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  int64_t int64(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  double real(int col) const;
  std::string column_name(int col) const;
  // "Invalid column type Null at index: 2, name: nickname": the text a row mapping reports for a
  // column whose stored value it cannot take.
  std::string column_type_error(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }
  bool valid() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  std::optional<Error> bind_error_;
};

// Row readers for text columns. A value of another storage class (an importance stored as an integer
// through the column's INTEGER affinity, say) reads as its text form, so one odd row never fails a
// list; only NULL in a required column is an error, with the column-type text.
Result<std::string> req_text(const Statement& st, int col);
Result<std::optional<std::string>> opt_text(const Statement& st, int col);

// Steps through every remaining row and maps each with `map(const Statement&) -> Result<T>`; the
// first failure (stepping or mapping) ends the walk and is returned.
template <class Map>
auto collect(Statement& st, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Map&, const Statement&>::value_type> out;
  for (;;) {
    auto row = st.step();
    if (!row.ok()) return row.error();
    if (!*row) return out;
    auto item = map(static_cast<const Statement&>(st));
    if (!item.ok()) return item.error();
    out.push_back(std::move(item).value());
  }
}

class Connection;

// A cached statement lent out by Connection::cached; resets and clears bindings when returned.
class CachedStatement {
 public:
  explicit CachedStatement(Statement* s) : s_(s) {}
  CachedStatement(CachedStatement&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();
  Statement* operator->() { return s_; }
  Statement& operator*() { return *s_; }

 private:
  Statement* s_;
};

// One SQLite connection and its statement cache. Nothing in it is locked, so one thread at a time
// uses it; it may pass from thread to thread between uses. The application's shared connection
// lives in the Database and is reached only through Database::with, under its lock. Work that must
// not hold that lock for long (the cloud commands on the blocking pool, the periodic sync thread)
// opens a connection of its own (open_sync_database) and alone uses it until it closes it.
//
// Every function that takes a Connection& (the business layer, the store, sync) relies on that:
// it never takes the Database lock or opens a connection itself; its caller runs it inside
// Database::with or owns the connection. A business function's writes join the caller's open
// transaction, if any (WriteScope).
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` with the given SQLITE_OPEN_* flags. A statement that finds the file locked by
  // another connection waits up to 5000 ms, looking again every millisecond.
  static Result<Connection> open(const std::string& path, int flags);

  // Runs every statement of a text in order; stops at the first failure (sqlite3_exec).
  Status exec(std::string_view sql);
  // A fresh statement; use for one-off SQL.
  Result<Statement> prepare(std::string_view sql);
  // A statement from this connection's cache, prepared once per SQL text. There is one statement per
  // text: while a CachedStatement is held, asking for the same text again lends the same statement,
  // and giving either back resets it under the other.
  Result<CachedStatement> cached(const std::string& sql);

  // Prepares, binds and runs a statement that returns no row.
  template <class... Args>
  Status execute(const std::string& sql, const Args&... args) {
    auto st = cached(sql);
    if (!st.ok()) return st.error();
    (*st)->bind_all(args...);
    return (*st)->run();
  }

  // First column of the first row as an integer (counting probes); no row is an error.
  template <class... Args>
  Result<int64_t> query_int(const std::string& sql, const Args&... args) {
    auto st = cached(sql);
    if (!st.ok()) return st.error();
    (*st)->bind_all(args...);
    auto r = (*st)->step();
    if (!r.ok()) return r.error();
    if (!*r) return no_rows();
    return (*st)->int64(0);
  }

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  std::string errmsg() const;
  bool in_transaction() const;
  sqlite3* raw() const { return db_; }
  void close();

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded. It begins as a writer:
// a deferred transaction that reads first cannot take the write lock once another connection (a
// sync pass) has committed since its read, and fails with "database is locked" without waiting.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& c, const char* mode = "BEGIN IMMEDIATE");
  Transaction(Transaction&& o) noexcept : c_(o.c_), done_(o.done_) { o.done_ = true; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Connection& c) : c_(&c) {}
  Connection* c_;
  bool done_ = false;
};

// SAVEPOINT for nesting inside a transaction that someone else owns.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& c, std::string name);
  Savepoint(Savepoint&& o) noexcept : c_(o.c_), name_(std::move(o.name_)), done_(o.done_) { o.done_ = true; }
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();
  Status release();

 private:
  Savepoint(Connection& c, std::string name) : c_(&c), name_(std::move(name)) {}
  Connection* c_;
  std::string name_;
  bool done_ = false;
};

// A transaction when the connection has none open, else a savepoint inside the caller's, so a
// business function keeps its writes together whether or not it is called inside a transaction.
// Dropping the scope without commit() undoes its writes (and only its writes, when nested). The
// transaction begins as a writer (BEGIN IMMEDIATE), waiting its busy time-out for another
// connection's write to end, so a scope that reads before it writes never fails half way.
class WriteScope {
 public:
  static Result<WriteScope> begin(Connection& c);
  WriteScope(WriteScope&&) noexcept;
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  WriteScope& operator=(WriteScope&&) = delete;
  ~WriteScope();
  Status commit();

 private:
  WriteScope(Connection& c, bool savepoint, std::string name) : c_(&c), savepoint_(savepoint), name_(std::move(name)) {}
  Connection* c_;
  bool savepoint_;
  std::string name_;
  bool done_ = false;
};

}  // namespace lumaret::sql
