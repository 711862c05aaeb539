// Injected by the GUI suite (LUMARET_TEST_SCRIPT) at document start of the app's page; reports to the
// test-only "lumaretTest" handler, which the app prints as "[test] ..." lines on standard error.
(function () {
  "use strict";
  var report = function (s) { window.webkit.messageHandlers.lumaretTest.postMessage(String(s)); };
  var shell = window.__LUMARET__;
  if (!shell) { report("no-shell-object"); return; }
  shell.listen("open-md-from-argv", function (p) { report("event open-md-from-argv " + JSON.stringify(p)); });
  shell.listen("ctrl-k-pressed", function (p) {
    report("event ctrl-k-pressed " + JSON.stringify(p));
    // A native question must not hold up the GTK thread: a command answers while it is open.
    shell.confirm("确认测试？", "确认测试").then(function (yes) { report("confirm " + yes); });
    setTimeout(function () {
      shell.invoke("get_startup_info").then(function (v) { report("during-dialog " + JSON.stringify(v)); },
                                            function (e) { report("during-dialog error " + e); });
    }, 300);
  });
  // Sent before any page script runs, so these are the first two takes of the process.
  Promise.all([shell.invoke("take_pending_md_path"), shell.invoke("take_pending_md_path")]).then(
    function (r) { report("pending " + JSON.stringify(r[0]) + " " + JSON.stringify(r[1])); },
    function (e) { report("pending-error " + e); });
  shell.invoke("no_such_command").then(
    function () { report("unknown-resolved"); },
    function (e) {
      var what = e instanceof Error ? "Error " + e.kind : typeof e;
      report("unknown-rejected " + what + " " + JSON.stringify(e instanceof Error ? e.message : e));
    });
  shell.notification.show("Lumaret 测试", "<b>a & b</b>").then(
    function () { report("notify ok"); }, function (e) { report("notify failed " + e); });
  var unlisten = shell.listen("never", function () {});
  unlisten();
  var previous = localStorage.getItem("lumaret-gui-test");
  localStorage.setItem("lumaret-gui-test", "kept");
  report("storage " + previous);
  // A change of this run, which the quit must leave in dev.db itself (the WAL merged).
  var run = previous ? "gui-run-2" : "gui-run-1";
  shell.invoke("upsert_setting", { user_id: "local-default", key: run, value: "stored" }).then(
    function () { report("write " + run + " ok"); }, function (e) { report("write " + run + " failed " + e); });
  document.addEventListener("DOMContentLoaded", function () {
    var s = document.createElement("script");
    s.textContent = "window.webkit.messageHandlers.lumaretTest.postMessage('inline-ran')";
    document.head.appendChild(s);
    // A frame of the app's own origin runs page script beside the app: it must not reach the call
    // channel, neither through its own handlers nor as the app's top frame.
    var frame = document.createElement("iframe");
    document.body.appendChild(frame);
    var fw = frame.contentWindow;
    var fh = fw && fw.webkit && fw.webkit.messageHandlers && fw.webkit.messageHandlers.lumaret;
    var reachable = false;
    try { reachable = !!fw.document.body; } catch (e) { reachable = false; }
    report("blank-frame shell=" + typeof (fw && fw.__LUMARET__) + " same-origin=" + reachable);
    if (!fh) {
      report("blank-frame refused: no handler in the frame");
    } else {
      fh.postMessage({ k: "invoke", cmd: "get_local_user", args: "{}" }).then(
        function (r) { report("blank-frame answer " + r); },
        function (e) { report("blank-frame refused: " + e); });
    }
    report("ready");
    setTimeout(function () {
      location.href = "https://example.invalid/";
      setTimeout(function () { report("after-nav " + location.href); }, 1000);
    }, 300);
  });
})();
