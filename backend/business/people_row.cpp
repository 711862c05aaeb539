/*
 * Reads SQLite columns strictly or leniently, and wraps writes in a scope that rolls back unless
 * commit() succeeds. A scope begins a transaction when none is open and otherwise nests as a
 * savepoint, so functions that write can call each other.
 */
#include "business/people_row.h"

#include <atomic>

namespace lumaret::people {


std::string column_name_error(std::string_view name) { return "Invalid column name: " + std::string(name); }



Result<std::optional<int64_t>> opt_int(const sql::Statement& st, int col) {
  int t = st.column_type(col);
  if (t == SQLITE_NULL) return std::optional<int64_t>{};
  if (t != SQLITE_INTEGER) return make_error(st.column_type_error(col));
  return std::optional<int64_t>(st.int64(col));
}

std::optional<std::string> lenient_text(const sql::Statement& st, int col) {
  if (col < 0 || st.column_type(col) != SQLITE_TEXT) return std::nullopt;
  return st.text(col);
}

std::optional<int64_t> lenient_int(const sql::Statement& st, int col) {
  if (col < 0 || st.column_type(col) != SQLITE_INTEGER) return std::nullopt;
  return st.int64(col);
}

Result<WriteScope> WriteScope::begin(sql::Connection& c) {
  if (!c.in_transaction()) {
    auto s = c.exec("BEGIN DEFERRED");
    if (!s.ok()) return s.error();
    return WriteScope(c, false, {});
  }
  // Each savepoint gets a name of its own (people_1, people_2), so an inner scope does not end an
  // outer one.
  static std::atomic<uint64_t> counter{0};
  std::string name = "people_" + std::to_string(++counter);
  auto s = c.exec("SAVEPOINT " + name);
  if (!s.ok()) return s.error();
  return WriteScope(c, true, std::move(name));
}

WriteScope::WriteScope(WriteScope&& o) noexcept
    : c_(o.c_), savepoint_(o.savepoint_), name_(std::move(o.name_)), done_(o.done_) {
  // The moved-from scope must not roll back what the new one now holds.
  o.done_ = true;
}

WriteScope::~WriteScope() {
  if (done_ || !c_) return;
  // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it.
  if (savepoint_) {
    (void)c_->exec("ROLLBACK TO " + name_);
    (void)c_->exec("RELEASE " + name_);
  } else if (c_->in_transaction()) {
    (void)c_->exec("ROLLBACK");
  }
}

Status WriteScope::commit() {
  auto s = c_->exec(savepoint_ ? "RELEASE " + name_ : std::string("COMMIT"));
  // After a failed COMMIT done_ stays false, so the destructor rolls back.
  if (s.ok()) done_ = true;
  return s;
}

}  // namespace lumaret::people
