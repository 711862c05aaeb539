// Injected by the window runner (LUMARET_TEST_SCRIPT) at document start of every page of the app under
// test: uncaught errors and unhandled rejections go to the shell's test channel, which prints them as
// "[test] pageerror ..." lines; the runner fails the case that caused them.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumaretTest;
  if (!channel) return;
  var report = function (s) {
    channel.postMessage(String(s).replace(/\s+/g, " ").slice(0, 2000));
  };
  window.addEventListener("error", function (e) {
    report("pageerror " + (e.error && e.error.stack ? e.error.stack : e.message));
  });
  window.addEventListener("unhandledrejection", function (e) {
    var r = e.reason;
    report("pageerror " + (r && r.stack ? r.stack : String(r)));
  });
})();
