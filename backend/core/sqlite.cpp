/*
 * Wraps SQLite connections, statements and transactions so that destructors free the handles and
 * failures come back as Result values. A Connection prepares statements or lends them from its
 * cache; a statement is then bound, stepped and read, and a lent one is reset when its
 * CachedStatement goes. The transaction types undo their work on destruction unless their commit
 * or release succeeded. Statements and scopes keep pointers to the connection, so it has to
 * outlive them.
 */
#include "core/sqlite.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace lumaret::sql {

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is owned here and must be finalized before its pointer is
    // overwritten. Clearing o.stmt_ afterwards leaves one owner, so nothing is finalized twice.
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    db_ = o.db_;
    bind_error_ = std::move(o.bind_error_);
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

ErrorKind error_kind_of(int rc) {
  // The low byte is the primary code, so extended codes land in the same case: 2067 (a unique
  // constraint) & 0xff is 19, SQLITE_CONSTRAINT.
  switch (rc & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL: return ErrorKind::io;
    case SQLITE_CONSTRAINT: return ErrorKind::conflict;
    default: return ErrorKind::failed;
  }
}

namespace {
Error sqlite_error(int rc, std::string text) { return make_error(error_kind_of(rc), std::move(text)); }

void note_bind(int rc, sqlite3* db, std::optional<Error>& err) {
  // The first bind error is kept and later ones are dropped. Binds can therefore be chained
  // unchecked, and step reports the failure.
  if (rc != SQLITE_OK && !err) err = sqlite_error(rc, sqlite3_errmsg(db));
}
}  // namespace

Statement& Statement::bind(int idx, Null) {
  note_bind(sqlite3_bind_null(stmt_, idx), db_, bind_error_);
  return *this;
}
Statement& Statement::bind(int idx, int64_t v) {
  note_bind(sqlite3_bind_int64(stmt_, idx, v), db_, bind_error_);
  return *this;
}
Statement& Statement::bind(int idx, double v) {
  note_bind(sqlite3_bind_double(stmt_, idx, v), db_, bind_error_);
  return *this;
}
Statement& Statement::bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after this call.
  note_bind(sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8), db_, bind_error_);
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind blocks the statement until reset clears the error.
  if (bind_error_) return *bind_error_;
  // SQL made only of blanks or comments prepares to no statement at all: it has no row to give.
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(rc, sqlite3_errmsg(db_));
}

Status Statement::run() {
  auto r = step();
  if (!r.ok()) return r.error();
  // Rows are dropped, but stepping goes on to the end: a statement left at a row stays active and
  // can keep its lock.
  while (*r) {
    r = step();
    if (!r.ok()) return r.error();
  }
  return {};
}

void Statement::reset() {
  // Cleared before the early return, so an empty statement loses its old error too.
  bind_error_.reset();
  if (!stmt_) return;  // sqlite3_clear_bindings does not accept a null statement
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bound values, which would leak into the next use.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int col) const { return sqlite3_column_type(stmt_, col); }
bool Statement::is_null(int col) const { return column_type(col) == SQLITE_NULL; }

std::string Statement::text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  // The byte count is asked for after sqlite3_column_text, which may convert the value and change
  // its length. Using it also keeps text with embedded zero bytes whole.
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}
std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
int64_t Statement::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
std::optional<int64_t> Statement::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}
double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

std::string Statement::column_type_error(int col) const {
  const char* type = "Blob";
  switch (column_type(col)) {
    case SQLITE_NULL: type = "Null"; break;
    case SQLITE_INTEGER: type = "Integer"; break;
    case SQLITE_FLOAT: type = "Real"; break;
    case SQLITE_TEXT: type = "Text"; break;
  }
  return std::string("Invalid column type ") + type + " at index: " + std::to_string(col) +
         ", name: " + column_name(col);
}

Result<std::string> req_text(const Statement& st, int col) {
  // Only NULL fails; a number comes back as the text SQLite makes of it.
  if (st.is_null(col)) return make_error(ErrorKind::failed, st.column_type_error(col));
  return st.text(col);
}

Result<std::optional<std::string>> opt_text(const Statement& st, int col) {
  if (st.is_null(col)) return std::optional<std::string>{};
  return std::optional<std::string>(st.text(col));
}

CachedStatement::~CachedStatement() {
  // Hands the statement back to the cache without bindings and no longer active, ready for the
  // next user.
  if (s_) s_->reset();
}

Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) { o.db_ = nullptr; }

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  cache_.clear();  // statements must be finalized before the connection closes
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

namespace {

// Waits up to 5000 ms for another connection's lock, looking again every millisecond: a writer
// that holds the lock page after page (a pass's pull) leaves it for moments only.
int wait_for_lock(void*, int attempt) {
  // Kept per thread so that waits in different threads do not disturb each other. SQLite counts
  // attempts from 0 for each new wait, which restarts the clock; returning 0 gives up and the call
  // fails as busy.
  thread_local std::chrono::steady_clock::time_point since;
  auto now = std::chrono::steady_clock::now();
  if (attempt == 0) since = now;
  if (now - since >= std::chrono::milliseconds(5000)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

}  // namespace

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the message, so the text is copied
    // before the handle is closed.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return sqlite_error(rc, std::move(msg));
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_handler(db, &wait_for_lock, nullptr);
  return Connection(db);
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs zero-terminated text, which a view does not promise.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message buffer belongs to SQLite's allocator: it is copied first, then freed.
    // sqlite3_free accepts null.
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return sqlite_error(rc, std::move(msg));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  // The length is passed, so the view needs no terminator. Only the first statement in the text is
  // compiled, whereas exec runs them all.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    if (st) sqlite3_finalize(st);
    return sqlite_error(rc, sqlite3_errmsg(db_));
  }
  return Statement(st, db_);
}

Result<CachedStatement> Connection::cached(const std::string& sql) {
  // The key is the exact SQL text. Statements live on the heap, so a lent pointer stays good as
  // the cache grows. Two handles for the same text would share one statement, so the first has to
  // go before the second is taken.
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto st = prepare(sql);
    if (!st.ok()) return st.error();
    it = cache_.emplace(sql, std::make_unique<Statement>(std::move(st).value())).first;
  }
  return CachedStatement(it->second.get());
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::string Connection::errmsg() const { return sqlite3_errmsg(db_); }
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Result<Transaction> Transaction::begin(Connection& c, const char* mode) {
  // `mode` is the complete SQL that opens the transaction, run as it stands.
  auto s = c.exec(mode);
  if (!s.ok()) return s.error();
  return Transaction(c);
}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
  // would then have nothing to undo.
  if (!done_ && c_ && c_->in_transaction()) (void)c_->exec("ROLLBACK");
}

Status Transaction::commit() {
  auto s = c_->exec("COMMIT");
  // Set only on success: after a failed COMMIT the destructor still rolls back whatever is open.
  if (s.ok()) done_ = true;
  return s;
}

Result<Savepoint> Savepoint::begin(Connection& c, std::string name) {
  auto s = c.exec("SAVEPOINT \"" + name + "\"");
  if (!s.ok()) return s.error();
  return Savepoint(c, std::move(name));
}

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then removes it.
  if (!done_ && c_) {
    (void)c_->exec("ROLLBACK TO \"" + name_ + "\"");
    (void)c_->exec("RELEASE \"" + name_ + "\"");
  }
}

Status Savepoint::release() {
  auto s = c_->exec("RELEASE \"" + name_ + "\"");
  if (s.ok()) done_ = true;
  return s;
}

Result<WriteScope> WriteScope::begin(Connection& c) {
  // The outermost scope takes the write lock at once, so a busy database shows up here and not at
  // a later write. Inside an open transaction BEGIN would fail, so a savepoint nests instead.
  if (!c.in_transaction()) {
    auto s = c.exec("BEGIN IMMEDIATE");
    if (!s.ok()) return s.error();
    return WriteScope(c, false, {});
  }
  // Scopes open at once on one connection need names of their own; a process-wide count gives them.
  static std::atomic<uint64_t> counter{0};
  std::string name = "write_scope_" + std::to_string(++counter);
  auto s = c.exec("SAVEPOINT " + name);
  if (!s.ok()) return s.error();
  return WriteScope(c, true, std::move(name));
}

WriteScope::WriteScope(WriteScope&& o) noexcept
    : c_(o.c_), savepoint_(o.savepoint_), name_(std::move(o.name_)), done_(o.done_) {
  // The moved-from scope counts as done, or its destructor would roll back work the new scope
  // still owns.
  o.done_ = true;
}

WriteScope::~WriteScope() {
  if (done_ || !c_) return;
  if (savepoint_) {
    (void)c_->exec("ROLLBACK TO " + name_);
    (void)c_->exec("RELEASE " + name_);
  } else if (c_->in_transaction()) {
    (void)c_->exec("ROLLBACK");
  }
}

Status WriteScope::commit() {
  // A nested commit only merges into the enclosing transaction; its changes are still lost if that
  // one rolls back.
  auto s = c_->exec(savepoint_ ? "RELEASE " + name_ : std::string("COMMIT"));
  if (s.ok()) done_ = true;
  return s;
}

}  // namespace lumaret::sql
