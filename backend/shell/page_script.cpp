/*
 * Wraps answers in JSON envelopes and supplies the two scripts that carry a page's call to the
 * native handler and back. In the page, call() hands a message to post(), which numbers it and
 * sends it over a message channel. The bridge script passes it to the handler and returns the raw
 * answer under the same number, which settles the waiting promise. call() then parses the envelope
 * and either yields its value or rejects. The channel's port is sent only once, so the page's
 * listener has to be in place before that message is delivered.
 */
#include "shell/page_script.h"

#include "core/json_writer.h"

namespace lumaret::shell {

// The body is pasted in as it stands, so it must be one complete JSON value: "42" gives
// {"ok":true,"v":42}. An empty body would leave text that JSON.parse refuses, and the page's call
// would reject as a malformed answer.
std::string envelope_ok(const std::string& body) { return "{\"ok\":true,\"v\":" + body + "}"; }

// escape_into writes the surrounding quotes as well as the escapes, which is why none are added
// around the text here. The kind's name goes in unescaped and so must hold no quote or backslash.
std::string envelope_err(ErrorKind kind, const std::string& text) {
  std::string s = "{\"ok\":false,\"e\":";
  JsonWriter::escape_into(s, text);
  s += ",\"kind\":\"";
  s += error_kind_name(kind);
  s += "\"}";
  return s;
}

// Does nothing without the handler or outside the top frame. The address and the frame mark are
// merged in last, so they replace fields of the same name sent by the page. The click listener
// runs in the capture phase on the window, before the event reaches the input itself. An input
// without an accept attribute yields "", while null means that no input was remembered.
const char* bridge_world_script() {
  return R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.lumaret;
  if (!handler || window.top !== window) return;
  // The file chooser is the shell's own, and WebKit tells it only the MIME types of an input's
  // accept list: the shell asks here for the whole list of the file input last activated.
  var fileInput = null;
  window.addEventListener("click", function (ev) {
    var t = ev.target;
    if (t && t.localName === "input" && String(t.type).toLowerCase() === "file") fileInput = t;
  }, true);
  Object.defineProperty(window, "__lumaretTakeFileAccept", {
    value: function () {
      var t = fileInput;
      fileInput = null;
      return t ? String(t.getAttribute("accept") || "") : null;
    }
  });
  var channel = new MessageChannel();
  var port = channel.port1;
  port.onmessage = function (ev) {
    var d = ev.data;
    if (!d || typeof d !== "object" || typeof d.id !== "number" || !d.msg || typeof d.msg !== "object") return;
    var msg = Object.assign({}, d.msg, { from: String(location.href), top: window.top === window });
    handler.postMessage(msg).then(function (raw) {
      port.postMessage({ id: d.id, raw: String(raw) });
    }, function (err) {
      port.postMessage({ id: d.id, err: String(err && err.message !== undefined ? err.message : err) });
    });
  };
  window.postMessage("lumaret-bridge", "*", [channel.port2]);
})();
)JS";
}

// The first port received is kept and later ones are ignored; calls queued until then are sent in
// the order they were made. Each listen() wraps the callback in a new entry, so a callback
// registered twice runs twice and each returned function removes only its own entry. _emit walks a
// copy of the set, so listeners may remove themselves meanwhile, and one that throws does not stop
// the rest.
const char* shell_object_script() {
  return R"JS((function () {
  "use strict";
  if (window.__LUMARET__) return;
  // Calls made before the bridge's channel arrives wait for it.
  var port = null;
  var waiting = [];
  var pending = new Map();
  var nextId = 1;
  window.addEventListener("message", function (ev) {
    if (port || ev.source !== window || ev.data !== "lumaret-bridge" || !ev.ports || ev.ports.length !== 1) return;
    ev.stopImmediatePropagation();
    port = ev.ports[0];
    port.onmessage = function (e) {
      var d = e.data;
      var p = d && pending.get(d.id);
      if (!p) return;
      pending.delete(d.id);
      if (typeof d.err === "string") p.reject(d.err); else p.resolve(d.raw);
    };
    waiting.forEach(function (m) { port.postMessage(m); });
    waiting = null;
  }, true);

  function post(msg) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var m = { id: id, msg: msg };
      if (port) port.postMessage(m); else waiting.push(m);
    });
  }

  var listeners = new Map();

  // A failed call rejects with an Error whose message is the back end's text, shown as it is, and
  // whose kind is the back end's name for the failure, which callers branch on.
  function failure(text, kind) {
    var e = new Error(text);
    e.kind = kind;
    return e;
  }

  function call(kind, fields) {
    var msg = Object.assign({ k: kind }, fields);
    return post(msg).then(function (raw) {
      var r;
      try { r = JSON.parse(raw); } catch (e) { throw failure("malformed answer: " + String(e && e.message), "failed"); }
      if (r.ok) return r.v;
      throw failure(String(r.e), typeof r.kind === "string" ? r.kind : "failed");
    }, function (err) {
      throw failure(String(err && err.message !== undefined ? err.message : err), "failed");
    });
  }

  var notification = Object.freeze({
    permission: function () { return Promise.resolve("granted"); },
    requestPermission: function () { return Promise.resolve("granted"); },
    show: function (title, body) {
      return call("notify", { title: String(title), body: body == null ? "" : String(body) })
        .then(function () { return undefined; });
    }
  });

  var shell = Object.freeze({
    invoke: function (cmd, args) {
      var text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        return Promise.reject(failure("invalid arguments: " + String(e && e.message), "invalid_input"));
      }
      return call("invoke", { cmd: String(cmd), args: text === undefined ? "{}" : text });
    },
    listen: function (event, cb) {
      var name = String(event);
      var set = listeners.get(name);
      if (!set) { set = new Set(); listeners.set(name, set); }
      var entry = function (payload) { cb(payload); };
      set.add(entry);
      return function () { set.delete(entry); };
    },
    notification: notification,
    confirm: function (message, title) {
      return call("confirm", { message: String(message), title: title == null ? "" : String(title) })
        .then(function (v) { return v === true; });
    },
    // A notice the page does not wait for: the shell shows it and the page's scripts go on.
    message: function (text) {
      call("notice", { message: String(text) }).catch(function (e) { console.error(e); });
    },
    _emit: function (event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (fn) {
        try { fn(payload); } catch (e) { console.error(e); }
      });
    }
  });
  Object.defineProperty(window, "__LUMARET__", { value: shell, writable: false, configurable: false });
})();
)JS";
}

}  // namespace lumaret::shell
