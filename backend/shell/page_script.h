#pragma once
#include <string>

#include "core/result.h"

namespace lumaret::shell {

// The script world the call channel lives in. Page scripts run in the page's own world and cannot
// reach it; only the bridge script below runs there, in the app's top frame.
inline constexpr const char* kBridgeWorld = "lumaret-bridge";

// Evaluated in kBridgeWorld when the page asks for a file chooser: the accept attribute of the file
// input last activated (then forgotten), or null when none was seen.
inline constexpr const char* kTakeFileAcceptScript =
    "typeof __lumaretTakeFileAccept === 'function' ? __lumaretTakeFileAccept() : null";

// Runs in kBridgeWorld, in the top frame of app pages only: the one holder of the "lumaret"
// script-message handler. It hands the page one end of a message channel and forwards what comes
// through it, marked with the frame it runs in (address, and whether it is the top frame), which
// page scripts cannot forge from their own world.
const char* bridge_world_script();

// Defines window.__LUMARET__ (invoke, listen, notification, confirm) in app pages before any page
// script runs. Calls travel over the channel the bridge script handed over, and are answered with
// a JSON envelope {"ok":true,"v":value} or {"ok":false,"e":"text","kind":"conflict"} (the error's
// kind by its name in core/result.h); a failed call rejects with an Error of that text and kind.
const char* shell_object_script();

// The envelopes of those answers. `body` is JSON text already.
std::string envelope_ok(const std::string& body);
std::string envelope_err(ErrorKind kind, const std::string& text);

}  // namespace lumaret::shell
