/*
 * Finds a command by name, runs it and passes its reply to the caller's responder. A request body
 * becomes InvokeArgs, then dispatch_invoke looks up the row and runs a synchronous command on the
 * calling thread or posts an asynchronous one to a runtime worker. Both go through the same guard,
 * which turns an escaping exception into a diary record and an error reply.
 */
#include "host/dispatcher.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "core/error_text.h"
#include "framework/runtime.h"
#include "host/boot_log.h"

namespace lumaret {

namespace {

// Settles the answer channel once; later answers are dropped.
Responder once(Responder r) {
  // Copies of the returned responder share this flag, so a body that answers and then throws has
  // the guard's error reply dropped.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto fn = std::make_shared<Responder>(std::move(r));
  return [done, fn](Reply reply) {
    if (done->exchange(true)) return;
    (*fn)(std::move(reply));
  };
}

// Built when an asynchronous command first finds no runtime in the state, then shared by the whole
// process.
Runtime& fallback_runtime() {
  static Runtime rt(2);
  return rt;
}

// An exception escaping a wrapper is this program's panic: recorded in the diary, answered as an
// error, and never allowed to unwind into the shell's loop or a runtime thread.
template <class F>
void guarded(const std::string& command, Database* db, F&& body, const Responder& respond) {
  // Sampled before the body runs, so that a database poisoned earlier is not recorded again for
  // every later command.
  bool was_poisoned = db && db->poisoned();
  try {
    body();
  } catch (const nlohmann::json::exception& e) {
    // This handler must come before the std::exception one, a base class that would otherwise
    // catch JSON errors too.
    panic_log_hook(panic_description(std::string("command ") + command + ": " + e.what()));
    respond(Reply::error(ErrorKind::failed, std::string("JSON error: ") + e.what()));
  } catch (const std::exception& e) {
    panic_log_hook(panic_description(std::string("command ") + command + ": " + e.what()));
    respond(Reply::error(ErrorKind::failed, std::string("command panicked: ") + e.what()));
  } catch (...) {
    panic_log_hook(panic_description(std::string("command ") + command));
    respond(Reply::error(ErrorKind::failed, "command panicked"));
  }
  // Database::with turned an exception inside the lock into an error answer and poisoned it.
  if (!was_poisoned && db && db->poisoned()) {
    panic_log_hook(panic_description(std::string("command ") + command + " failed while holding the database lock"));
  }
}

}  // namespace

std::string command_not_found(std::string_view command) { return "Command " + printable_name(command) + " not found"; }

InvokeArgs object_args(nlohmann::json obj) {
  return InvokeArgs{std::make_shared<const nlohmann::json>(std::move(obj)), false};
}

InvokeArgs parse_invoke_args(std::string_view body) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  if (i == body.size()) return object_args(nlohmann::json::object());
  // nlohmann keeps the last value of a key written twice, as the command road wants.
  bool too_deep = false;
  auto v = parse_json_bounded(body, kMaxJsonDepth, too_deep);
  if (too_deep) return InvokeArgs{std::make_shared<const nlohmann::json>(nlohmann::json::object()), false, true};
  // Text that does not parse is not refused here: it travels on as a JSON null with the bytes flag
  // set.
  if (v.is_discarded()) return InvokeArgs{std::make_shared<const nlohmann::json>(), true};
  return object_args(std::move(v));
}

namespace {
// The shared state a command takes is looked up before its arguments are read.
std::optional<Reply> missing_state(const CommandRow& row, CommandCall& call) {
  switch (row.takes) {
    case Takes::db:
      if (!call.state().db) return Reply::error(ErrorKind::failed, call.state_not_managed("db"));
      break;
    case Takes::pending_md:
      if (!call.state().pending_md) return Reply::error(ErrorKind::failed, call.state_not_managed("state"));
      break;
    case Takes::nothing: break;
  }
  return std::nullopt;
}
}  // namespace

bool dispatch_invoke(AppState& state, const std::string& command, InvokeArgs args, Responder respond) {
  // An unknown command returns false with respond never called, so the caller still owes the
  // answer.
  const CommandRow* row = CommandTable::global().find(command);
  if (!row) return false;
  Responder answer = once(std::move(respond));
  if (args.too_deep) {
    answer(Reply::error(ErrorKind::invalid_input, json_too_deep_text()));
    return true;
  }
  // This tests the pointer, not the value: a JSON null from parse_invoke_args stays as it is.
  if (!args.json)
    args.json =
        std::make_shared<const nlohmann::json>(args.bytes_payload ? nlohmann::json() : nlohmann::json::object());

  if (!row->async) {
    guarded(
        command, state.db,
        [&] {
          CommandCall call(command, args.json, args.bytes_payload, state);
          if (auto missing = missing_state(*row, call)) return answer(std::move(*missing));
          answer(row->sync(call));
        },
        answer);
    return true;
  }

  Runtime& rt = state.runtime ? *state.runtime : fallback_runtime();
  AppState* st = &state;
  // The row and the state are captured as bare pointers and must outlive the task; the rest is
  // copied, as the caller's values may be gone by then.
  rt.spawn([st, row, command, args, answer] {
    guarded(
        command, st->db,
        [&] {
          CommandCall call(command, args.json, args.bytes_payload, *st);
          if (auto missing = missing_state(*row, call)) return answer(std::move(*missing));
          // The guard covers the body only until it returns, though the body may keep the
          // responder and answer later.
          row->async_body(call, answer);
        },
        answer);
  });
  return true;
}

void invoke_command(AppState& state, const std::string& command, InvokeArgs args, Responder respond) {
  // The original is moved away below, so the not-found reply needs this copy.
  Responder keep = respond;
  if (!dispatch_invoke(state, command, std::move(args), std::move(respond)))
    keep(Reply::error(ErrorKind::not_found, command_not_found(command)));
}

}  // namespace lumaret
