#pragma once
// The command table and what a wrapper needs to serve one command. Each subsystem adds its rows
// from its own source file with LUMARET_COMMANDS; the dispatcher never names a subsystem.
//
//   LUMARET_COMMANDS(people) {
//     t.add_sync("get_contact", [](CommandCall& c) {
//       LUMARET_ARG(id, c.text("id"));
//       return c.with_db([&](sql::Connection& conn) { return get_contact(conn, id); });
//     }, Takes::db);
//   }
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"
#include "core/sqlite.h"
#include "framework/platform.h"
#include "store/database.h"

namespace lumaret {

class Runtime;

// The outcome of one call: a JSON text on success; on failure the error's text with its kind, which
// travels to the page beside the text so that callers there branch on the kind, never on words.
struct Reply {
  bool ok = false;
  std::string body;
  ErrorKind kind = ErrorKind::failed;  // read only when !ok
  static Reply json(std::string text) { return Reply{true, std::move(text)}; }
  static Reply error(Error e) { return Reply{false, std::move(e.text), e.kind}; }
  static Reply error(ErrorKind kind, std::string text) { return Reply{false, std::move(text), kind}; }
};

using Responder = std::function<void(Reply)>;

// Shared state registered by start-up and the setup step; a null member was never registered.
struct PendingMdPath {
  std::mutex mu;
  std::optional<std::string> path;
};

// None of the pointers owns what it points at. They are set during start-up (start_app, then the
// setup step), before the page's first call is answered, and never change afterwards, so any
// thread may read them; what they point at outlives every command and timer. (Tests build an
// AppState of their own, with only what they need.)
struct AppState {
  // App::db. Set by start_app once the file (or the in-memory fallback) is open; valid until the
  // App is destroyed. Used only through Database::with, which answers kDatabaseClosed once stop_app
  // has closed it.
  Database* db = nullptr;
  // App::pending_md. Null until the setup step has recorded the pending document; then valid for
  // the App's life. Any thread, under its own mutex.
  PendingMdPath* pending_md = nullptr;
  // The shell (GtkShell, or the bridge's HeadlessPlatform), owned by main(), which creates it
  // before the App and destroys it after. From start_app's options, or the setup step's when those
  // named none. Its calls may come from any thread (framework/platform.h).
  Platform* platform = nullptr;
  // App::runtime, the task runtime of asynchronous commands and timers (framework/runtime.h). Set by
  // start_app; valid until the App is destroyed; after stop_app it accepts no more work. Any thread.
  Runtime* runtime = nullptr;
};

// One call as a wrapper sees it.
class CommandCall {
 public:
  CommandCall(std::string command, std::shared_ptr<const nlohmann::json> args, bool bytes_payload, AppState& state)
      : command_(std::move(command)), args_(std::move(args)), bytes_(bytes_payload), state_(&state) {}

  const std::string& command() const { return command_; }
  AppState& state() { return *state_; }
  Platform& platform() { return *state_->platform; }

  // Argument readers. Each failure is already the full "invalid args `{key}` for command `{cmd}`: {reason}" text.
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<std::optional<int64_t>> opt_int(std::string_view key) const;
  Result<std::optional<bool>> opt_bool(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  // The raw JSON value under a required key, for input records read by their own reader.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // Reads a required input record with `reader(json) -> Result<T>` (reasons are wrapped here).
  template <class T, class Reader>
  Result<T> input(std::string_view key, Reader&& reader) const {
    auto v = value(key);
    if (!v.ok()) return v.error();
    auto r = reader(**v);
    if (!r.ok()) return make_error(ErrorKind::invalid_input, invalid_args(key, r.error_text()));
    return r;
  }

  // Takes the shared Database ("state not managed ..." when it was never registered), locks it,
  // runs fn and writes its value with `write(JsonWriter&, const T&)`.
  template <class F, class W>
  Reply with_db(F&& fn, W&& write) {
    if (!state_->db) return Reply::error(ErrorKind::failed, state_not_managed("db"));
    auto r = state_->db->with(std::forward<F>(fn));
    if (!r.ok()) return Reply::error(r.error());
    JsonWriter w;
    write(w, r.value());
    return Reply::json(w.take());
  }
  // The same, writing the value through its write_json overload (found by argument lookup).
  template <class F>
  Reply with_db(F&& fn) {
    return with_db(std::forward<F>(fn), [](JsonWriter& w, const auto& v) { write_json(w, v); });
  }
  // For bodies returning Status: answers null.
  template <class F>
  Reply with_db_unit(F&& fn) {
    if (!state_->db) return Reply::error(ErrorKind::failed, state_not_managed("db"));
    Status r = state_->db->with(std::forward<F>(fn));
    if (!r.ok()) return Reply::error(r.error());
    return Reply::json("null");
  }

  std::string invalid_args(std::string_view key, std::string_view reason) const;
  std::string state_not_managed(std::string_view field) const;

 private:
  std::string command_;
  std::shared_ptr<const nlohmann::json> args_;
  bool bytes_;
  AppState* state_;
};

using SyncWrapper = std::function<Reply(CommandCall&)>;
// An asynchronous body answers through `respond`, from whatever thread it finishes on.
using AsyncWrapper = std::function<void(CommandCall&, Responder respond)>;

// Shared state a command takes from the shell before its arguments are read. The dispatcher looks
// it up first, so a state that was never registered wins over bad arguments.
enum class Takes { nothing, db, pending_md };

struct CommandRow {
  std::string name;
  bool async = false;
  Takes takes = Takes::nothing;
  SyncWrapper sync;
  AsyncWrapper async_body;
};

class CommandTable {
 public:
  void add_sync(std::string name, SyncWrapper w, Takes takes = Takes::nothing);
  void add_async(std::string name, AsyncWrapper w, Takes takes = Takes::nothing);
  const CommandRow* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // The process-wide table, filled by every LUMARET_COMMANDS block on first use.
  static CommandTable& global();

 private:
  std::vector<CommandRow> rows_;
};

// Registration hook run once when the global table is first built.
struct CommandRegistrar {
  explicit CommandRegistrar(void (*fn)(CommandTable&));
};

}  // namespace lumaret

#define LUMARET_COMMANDS(group)                                                                  \
  static void lumaret_register_##group(::lumaret::CommandTable& t);                              \
  static const ::lumaret::CommandRegistrar lumaret_registrar_##group(&lumaret_register_##group); \
  static void lumaret_register_##group(::lumaret::CommandTable& t)

// Binds a successful argument read to `name`, or answers the call with its error.
#define LUMARET_ARG(name, expr)                                                                           \
  auto LUMARET_CONCAT(name, _r_) = (expr);                                                                \
  if (!LUMARET_CONCAT(name, _r_).ok()) return ::lumaret::Reply::error(LUMARET_CONCAT(name, _r_).error()); \
  auto name = std::move(LUMARET_CONCAT(name, _r_)).value()
