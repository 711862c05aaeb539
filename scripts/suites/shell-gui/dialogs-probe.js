// Injected by the GUI suite (LUMARET_TEST_SCRIPT) for its dialogs run: the page's alert, confirm and
// prompt, the shell's notice, then each file input of the app (the contact import run to its closing
// notice, the avatar's crop dialog, and one multiple-choice input of the probe's own), and the
// shell's own open and save choosers. The suite plays the user: it answers each dialog with the
// keyboard and clicks where the probe says ("[test] click <what> <x> <y>", window coordinates).
// The shell's test hooks report what each dialog shows, on standard error and as "test:<kind>" events.
(function () {
  "use strict";
  var report = function (s) { window.webkit.messageHandlers.lumaretTest.postMessage(String(s)); };
  var shell = window.__LUMARET__;
  if (!shell) { report("no-shell-object"); return; }
  report("probe loaded");

  // What the page's file inputs receive, read before the app's own handlers clear the inputs.
  document.addEventListener("change", function (ev) {
    var t = ev.target;
    if (!t || t.localName !== "input" || t.type !== "file") return;
    var names = Array.from(t.files || []).map(function (f) { return f.name; }).sort();
    report("picked " + t.getAttribute("data-testid") + " " + JSON.stringify(names));
  }, true);
  document.addEventListener("cancel", function (ev) {
    var t = ev.target;
    if (t && t.localName === "input" && t.type === "file") report("cancelled " + t.getAttribute("data-testid"));
  }, true);

  // A command answers while the chooser is open: the main loop was not held by the dialog.
  var chooserAnswered = null;
  shell.listen("test:chooser", function () {
    shell.invoke("get_startup_info").then(function () { report("during-chooser answered"); },
                                          function (e) { report("during-chooser error " + e); });
  });
  shell.listen("test:chooser-answer", function () { if (chooserAnswered) chooserAnswered(); });
  function frames() {
    return new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });
  }

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function waitFor(find, what) {
    var until = Date.now() + 20000;
    return new Promise(function (resolve, reject) {
      (function poll() {
        var v = find();
        if (v) return resolve(v);
        if (Date.now() > until) return reject(new Error("not found: " + what));
        setTimeout(poll, 100);
      })();
    });
  }
  function button(text) {
    return waitFor(function () {
      return Array.from(document.querySelectorAll("button")).find(function (b) {
        return b.textContent.trim() === text && !b.disabled;
      });
    }, "button " + text);
  }
  function go(path) {
    history.pushState({}, "", path);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }
  // Asks the suite to click the element, and waits until the chooser it opens has been answered.
  function clickAndChoose(what, el) {
    el.scrollIntoView({ block: "center" });
    var r = el.getBoundingClientRect();
    var done = new Promise(function (resolve) { chooserAnswered = resolve; });
    report("click " + what + " " + Math.round(r.left + r.width / 2) + " " + Math.round(r.top + r.height / 2));
    return done.then(function () { chooserAnswered = null; return sleep(300); });
  }

  async function scriptDialogs() {
    report("alert returned " + JSON.stringify(window.alert("导入完成：成功 1 个联系人。")));
    report("confirm " + window.confirm("确定删除这条笔记？此操作不可恢复。"));
    report("confirm " + window.confirm("再确认一次？"));
    report("prompt " + JSON.stringify(window.prompt("输入名称：", "默认名")));
    report("prompt " + JSON.stringify(window.prompt("输入名称：", "不要")));
    // The shell's notice does not hold the page: timers, commands and frames go on while it is open.
    shell.message("通知测试：页面照常运行。");
    report("notice returned");
    await sleep(300);
    var info = await shell.invoke("get_startup_info");
    await frames();
    report("notice page went on " + (info ? "answered" : "no answer"));
  }

  // Where the crop dialog draws the picture against its ring: the bright copy's centre from the
  // stage's centre, its shorter side, its cut circle from the ring; and what lies over the
  // floating button.
  function cropPlacement() {
    var stage = document.querySelector('[data-testid="avatar-crop-stage"]').getBoundingClientRect();
    var img = document.querySelectorAll(".avatar-crop img")[1];
    var r = img.getBoundingClientRect();
    var m = /circle\(([\d.]+)px at (-?[\d.]+)px (-?[\d.]+)px\)/.exec(getComputedStyle(img).clipPath) || [0, 0, NaN, NaN];
    var cx = stage.left + stage.width / 2, cy = stage.top + stage.height / 2;
    var round = function (v) { return Math.round(v * 10) / 10; };
    return JSON.stringify({
      centre: [round(r.left + r.width / 2 - cx), round(r.top + r.height / 2 - cy)],
      short: round(Math.min(r.width, r.height)),
      cut: [round(r.left + Number(m[2]) - cx), round(r.top + Number(m[3]) - cy)]
    });
  }
  function overFab() {
    var fab = document.querySelector(".fab-quick").getBoundingClientRect();
    var hit = document.elementFromPoint(fab.left + fab.width / 2, fab.top + fab.height / 2);
    return hit && hit.closest(".fab-quick") ? "fab" : String(hit && hit.className);
  }

  async function fileInputs() {
    var user = await shell.invoke("get_local_user");
    var contact = await shell.invoke("create_contact", { input: { user_id: user.id, nickname: "选择测试" } });

    go("/contacts");
    await clickAndChoose("import", await button("导入 CSV / vCard"));
    var preview = await waitFor(function () { return document.querySelector(".import-preview h2"); }, "preview");
    report("import-preview " + preview.textContent.trim());
    // Run the import: the suite answers the question; the closing notice then shows in the page,
    // with the page behind it already finished (its button free, the new count).
    (await button("导入 1 个联系人")).click();
    var notice = await waitFor(function () {
      var n = document.querySelector('[role="region"][aria-label="通知"] [role="status"]');
      var header = document.querySelector(".page-header__subtitle");
      return n && header && /^2 个人/.test(header.textContent) ? n : null;
    }, "the import's notice");
    var file = document.querySelector('[data-testid="contact-import-file"]');
    var header = document.querySelector(".page-header__subtitle");
    report("import-notice " + notice.firstChild.textContent + " | " +
           (file && file.previousElementSibling ? file.previousElementSibling.textContent : "-") + " | " +
           header.textContent);

    go("/contacts/" + contact.id);
    await clickAndChoose("avatar", await button("更换头像"));
    await waitFor(function () { return document.querySelectorAll(".avatar-crop img").length === 2; }, "the crop picture");
    await frames();
    report("crop-opened " + cropPlacement() + " over-fab=" + overFab());
    for (var i = 0; i < 3; i++) (await button("+")).click();
    await frames();
    (await button("重置")).click();
    await frames();
    report("crop-reset " + cropPlacement());
    (await button("取消")).click();

    go("/contacts/new");
    await clickAndChoose("card", await button("📷 扫名片"));

    // An input asking for several files, with an upper-case extension and a MIME type in its list.
    var multi = document.createElement("input");
    multi.type = "file";
    multi.multiple = true;
    multi.accept = ".VCF, text/csv";
    multi.hidden = true;
    multi.setAttribute("data-testid", "probe-multiple");
    var open = document.createElement("button");
    open.textContent = "probe: choose several";
    open.style.cssText = "position:fixed;left:300px;top:300px;z-index:99999;padding:20px";
    open.addEventListener("click", function () { multi.click(); });
    document.body.append(multi, open);
    await clickAndChoose("multiple", open);
    open.remove();
    report("files done");
  }

  // The shell's own choosers, as the notes and the editor open them.
  async function ownChoosers() {
    report("own-open answered " + JSON.stringify(await shell.invoke("open_md_dialog")));
    report("own-save answered " + JSON.stringify(await shell.invoke("save_md_dialog", { default_name: "笔记.md" })));
  }

  // Leaving a page that holds unsaved work asks first; staying keeps the page as it is.
  function leavePage() {
    var guard = function (e) { e.preventDefault(); e.returnValue = ""; };
    window.addEventListener("beforeunload", guard);
    location.reload();
    setTimeout(function () {
      window.removeEventListener("beforeunload", guard);
      report("leave-stayed");
    }, 500);
  }

  document.addEventListener("DOMContentLoaded", function () {
    waitFor(function () { return document.querySelector("nav"); }, "the app's navigation")
      .then(function () { return sleep(500); })
      .then(scriptDialogs)
      .then(fileInputs)
      .then(ownChoosers)
      .then(leavePage)
      .catch(function (e) { report("probe failed: " + (e && e.message)); });
  });
})();
