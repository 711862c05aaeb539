#pragma once
namespace lumaret::shell {
// Defines window.__LUMARET__ (invoke, listen, notification, confirm) in app pages before any page
// script runs. Messages go to the "lumaret" script-message handler and are answered with a JSON
// envelope {"ok":true,"v":value} or {"ok":false,"e":"text"}.
const char* shell_object_script();
}  // namespace lumaret::shell
