#pragma once
// Command calls over a WebSocket, for pages that would otherwise pay a browser's HTTP cost per call.
// One text message per call and per answer, matched by the caller's id; answers may come out of order:
//   call    {"id": <number or text>, "cmd": "<command>", "args": <JSON value, default {}>}
//   answer  {"id": <the same>, "ok": true, "body": "<the command's JSON answer, as text>"}
//           {"id": <the same>, "ok": false, "error": "<the error text>", "kind": "<its kind's name>"}
// The calls are dispatched exactly as POST /invoke dispatches them. The server runs on a loopback port
// and a GLib main loop of its own, and accepts only pages of the given origin.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace lumaret {

class HeadlessPlatform;
struct AppState;

// How long a call waits for its command's answer, on either road.
inline constexpr std::chrono::seconds kInvokeTimeout = std::chrono::minutes(5);
std::string no_answer_text(std::string_view command);
// The HTTP road's failed answer keeps the error's text as its body and names the kind here.
inline constexpr const char* kErrorKindHeader = "X-Lumaret-Error-Kind";

class WsChannel {
 public:
  // `origin` is the only page origin accepted, e.g. "http://127.0.0.1:8080".
  WsChannel(AppState& state, HeadlessPlatform& platform, std::string origin);
  ~WsChannel();  // stops
  WsChannel(const WsChannel&) = delete;
  WsChannel& operator=(const WsChannel&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and starts serving; the port, or 0 with a message on
  // standard error when it could not listen.
  int start();
  // Closes the open connections and stops the loop; calls still running answer into nothing.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumaret
