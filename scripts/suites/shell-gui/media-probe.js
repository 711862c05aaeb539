// Injected by the GUI suite (LUMARET_TEST_SCRIPT) for its media run: the screens that hand the shell
// real data (pictures through the `files` scheme, the crop dialog, a converted document), walked the
// way a person would, in the real window. Each step reports "[test] media <step> ..." through the
// shell's test channel; the suite checks the reports, the process and its standard error.
(function () {
  "use strict";
  if (window.top !== window) return;
  var report = function (s) { window.webkit.messageHandlers.lumaretTest.postMessage("media " + s); };
  var shell = window.__LUMARET__;
  if (!shell) { report("no-shell-object"); return; }
  // One walk per process: later loads of the page (there should be none) stay quiet.
  if (sessionStorage.getItem("media-probe")) return;
  sessionStorage.setItem("media-probe", "1");

  // The document to convert, named by the suite in a line it puts before this script.
  var doc = window.__lumaretProbeDoc || "";
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function waitFor(find, what, ms) {
    var until = Date.now() + (ms || 20000);
    return new Promise(function (resolve, reject) {
      (function poll() {
        var v;
        try { v = find(); } catch (e) { v = null; }
        if (v) return resolve(v);
        if (Date.now() > until) return reject(new Error("not found: " + what));
        setTimeout(poll, 100);
      })();
    });
  }
  function go(path) {
    history.pushState({}, "", path);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }
  function button(text, root) {
    return waitFor(function () {
      return Array.from((root || document).querySelectorAll("button")).find(function (b) {
        return b.textContent.trim() === text && !b.disabled;
      });
    }, "button " + text);
  }
  // A loaded picture from the files scheme inside `root`.
  function picture(selector) {
    return waitFor(function () {
      var img = document.querySelector(selector);
      return img && img.complete && img.naturalWidth > 0 ? img : null;
    }, "picture " + selector);
  }
  // A picture of a few colours, so that a wrong crop or a blank one shows.
  function drawn(w, h) {
    var c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    var g = c.getContext("2d");
    g.fillStyle = "#2563eb";
    g.fillRect(0, 0, w, h);
    g.fillStyle = "#f59e0b";
    g.fillRect(w / 4, h / 4, w / 2, h / 2);
    return c;
  }

  async function walk() {
    await waitFor(function () { return document.querySelector("main h1"); }, "the first screen");
    var contact = await shell.invoke("create_contact", { input: { user_id: "local-default", nickname: "头像测试" } });
    await shell.invoke("upload_avatar", {
      user_id: "local-default", contact_id: contact.id, data_url: drawn(300, 200).toDataURL("image/png"),
    });

    go("/contacts");
    var listed = await picture('img[alt="头像测试"][src^="files:"]');
    report("list-picture " + listed.naturalWidth + "x" + listed.naturalHeight);

    go("/contacts/" + encodeURIComponent(contact.id));
    var shown = await picture('.contact-avatar img[src^="files:"]');
    var firstSrc = shown.src;
    report("detail-picture " + shown.naturalWidth + "x" + shown.naturalHeight);

    // The crop dialog, with a picture chosen as the file input would receive it.
    var input = await waitFor(function () { return document.querySelector('[data-testid="avatar-file"]'); }, "avatar input");
    var blob = await new Promise(function (r) { drawn(640, 360).toBlob(r, "image/png"); });
    var list = new DataTransfer();
    list.items.add(new File([blob], "wide.png", { type: "image/png" }));
    input.files = list.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
    var dialog = await waitFor(function () { return document.querySelector('[role="dialog"][aria-label="调整头像"]'); }, "crop dialog");
    var img = await waitFor(function () {
      var i = dialog.querySelector("img");
      return i && i.complete && i.naturalWidth > 0 ? i : null;
    }, "crop picture");
    await sleep(300);
    var frame = dialog.querySelector("img").parentElement.getBoundingClientRect();
    var r = img.getBoundingClientRect();
    report("crop-dialog shown frame=" + Math.round(frame.width) + "x" + Math.round(frame.height) +
           " picture=" + Math.round(r.left - frame.left) + "," + Math.round(r.top - frame.top) + "," +
           Math.round(r.width) + "x" + Math.round(r.height));
    (await button("保存头像", dialog)).click();
    await waitFor(function () { return !document.querySelector('[role="dialog"][aria-label="调整头像"]'); }, "crop dialog closed");
    var replaced = await waitFor(function () {
      var i = document.querySelector('.contact-avatar img[src^="files:"]');
      return i && i.src !== firstSrc && i.complete && i.naturalWidth > 0 ? i : null;
    }, "the new picture");
    report("cropped-picture " + replaced.naturalWidth + "x" + replaced.naturalHeight);

    // A converted document in the Markdown editor.
    if (doc) {
      var md = doc.replace(/\.[^./]+$/, ".md");
      go("/md-editor?path=" + encodeURIComponent(md) + "&external_path=" + encodeURIComponent(doc));
      var content = await waitFor(function () {
        var c = document.querySelector(".md-editor .cm-content");
        return c && c.textContent.indexOf("季度报告") >= 0 ? c : null;
      }, "the converted text", 30000);
      report("converted " + JSON.stringify(content.textContent.slice(0, 40)));
    }
    report("done");
  }

  document.addEventListener("DOMContentLoaded", function () {
    walk().catch(function (e) { report("failed " + (e && e.message ? e.message : e)); });
  });
})();
