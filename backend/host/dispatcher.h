#pragma once
// dispatch_invoke: the one entry through which the shell (or the test bridge) hands a named call to
// its command. Matching is exact; a synchronous command answers before dispatch_invoke returns, an
// asynchronous one is moved onto the task runtime and answers from there.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "framework/command.h"

namespace lumaret {

// The arguments of one call: a parsed JSON value, or a raw byte payload.
struct InvokeArgs {
  std::shared_ptr<const nlohmann::json> json;
  bool bytes_payload = false;
  // Nested deeper than any command reads (kMaxJsonDepth): the call is refused unread.
  bool too_deep = false;
};

// The argument text the shell or the bridge received. Empty text is the empty object; text that is
// not JSON is carried as a raw byte payload. A key written twice keeps its last value. Text nested
// deeper than kMaxJsonDepth is not built: the call is answered json_too_deep_text().
InvokeArgs parse_invoke_args(std::string_view body);
InvokeArgs object_args(nlohmann::json obj);

// False (and nothing answered) when no command has that name; otherwise the call is handed to its
// wrapper, which settles `respond` exactly once. Never throws.
bool dispatch_invoke(AppState& state, const std::string& command, InvokeArgs args, Responder respond);

// dispatch_invoke, answering "Command {} not found" when no command matched (what the shell does).
void invoke_command(AppState& state, const std::string& command, InvokeArgs args, Responder respond);

std::string command_not_found(std::string_view command);

}  // namespace lumaret
