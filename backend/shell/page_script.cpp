#include "shell/page_script.h"

namespace lumaret::shell {

const char* shell_object_script() {
  return R"JS((function () {
  "use strict";
  if (window.__LUMARET__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.lumaret) return;
  var handler = window.webkit.messageHandlers.lumaret;
  var listeners = new Map();

  function call(kind, fields) {
    var msg = Object.assign({ k: kind }, fields);
    return handler.postMessage(msg).then(function (raw) {
      var r;
      try { r = JSON.parse(raw); } catch (e) { throw "malformed answer: " + String(e && e.message); }
      if (r.ok) return r.v;
      throw String(r.e);
    }, function (err) {
      throw String(err && err.message !== undefined ? err.message : err);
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
        return Promise.reject("invalid arguments: " + String(e && e.message));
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
