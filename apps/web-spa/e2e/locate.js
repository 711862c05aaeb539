// Runs inside the page (the window runner sends it with every lookup): finds the elements a locator's
// steps describe, with the same rules as the browser runner's library for roles, accessible names,
// text and visibility, as far as the cases use them. Called as locate(steps, roots?) and answers an
// array of elements.
(function () {
  "use strict";
  const norm = (s) =>
    String(s ?? "")
      .replace(/[\s\u200b]+/g, " ")
      .trim();

  function style(el) {
    return el.ownerDocument.defaultView.getComputedStyle(el);
  }

  function visible(el) {
    if (!el || el.nodeType !== 1 || !el.isConnected) return false;
    const s = style(el);
    if (s.visibility === "hidden" || s.visibility === "collapse") return false;
    if (s.display === "contents") return Array.from(el.children).some(visible);
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  }

  // Left out of the accessibility tree: not rendered, or hidden from it on purpose.
  function hiddenForAria(el) {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      if (e.getAttribute("aria-hidden") === "true") return true;
      const s = style(e);
      if (s.display === "none") return true;
      if (e === el && (s.visibility === "hidden" || s.visibility === "collapse")) return true;
    }
    return false;
  }

  const INPUT_ROLES = {
    button: "button",
    submit: "button",
    reset: "button",
    image: "button",
    checkbox: "checkbox",
    radio: "radio",
    range: "slider",
    number: "spinbutton",
    search: "searchbox",
    email: "textbox",
    tel: "textbox",
    text: "textbox",
    url: "textbox",
    password: "textbox",
    "": "textbox",
  };

  function role(el, named = (e) => name(e) !== "") {
    const explicit = norm(el.getAttribute("role")).split(" ")[0];
    if (explicit) return explicit;
    const tag = el.localName;
    switch (tag) {
      case "a":
      case "area":
        return el.hasAttribute("href") ? "link" : null;
      case "button":
        return "button";
      case "input": {
        const t = (el.getAttribute("type") || "").toLowerCase();
        if (
          t === "hidden" ||
          t === "file" ||
          t === "color" ||
          t === "date" ||
          t === "datetime-local" ||
          t === "month" ||
          t === "time" ||
          t === "week"
        )
          return null;
        if (el.hasAttribute("list") && (t === "" || t === "text" || t === "search")) return "combobox";
        return INPUT_ROLES[t] ?? "textbox";
      }
      case "textarea":
        return "textbox";
      case "select":
        return el.multiple || el.size > 1 ? "listbox" : "combobox";
      case "option":
        return "option";
      case "h1":
      case "h2":
      case "h3":
      case "h4":
      case "h5":
      case "h6":
        return "heading";
      case "img":
        return el.getAttribute("alt") === "" ? "presentation" : "img";
      case "nav":
        return "navigation";
      case "main":
        return "main";
      case "aside":
        return "complementary";
      case "dialog":
        return "dialog";
      case "ul":
      case "ol":
      case "menu":
        return "list";
      case "li":
        return "listitem";
      case "table":
        return "table";
      case "tr":
        return "row";
      case "td":
        return "cell";
      case "th":
        return "columnheader";
      case "fieldset":
      case "details":
      case "optgroup":
        return "group";
      case "output":
        return "status";
      case "progress":
        return "progressbar";
      case "hr":
        return "separator";
      case "form":
        return named(el) ? "form" : null;
      case "section":
        return named(el) ? "region" : null;
      case "header":
        return el.closest("article,aside,main,nav,section") ? null : "banner";
      case "footer":
        return el.closest("article,aside,main,nav,section") ? null : "contentinfo";
      default:
        return null;
    }
  }

  const NAME_FROM_CONTENT = new Set([
    "button",
    "cell",
    "checkbox",
    "columnheader",
    "gridcell",
    "heading",
    "link",
    "menuitem",
    "menuitemcheckbox",
    "menuitemradio",
    "option",
    "radio",
    "row",
    "rowheader",
    "switch",
    "tab",
    "tooltip",
    "treeitem",
  ]);

  function contentText(node, top) {
    if (node.nodeType === 3) return node.data;
    if (node.nodeType !== 1) return "";
    const el = node;
    if (!top && hiddenForAria(el)) return "";
    if (!top) {
      const label = el.getAttribute("aria-label");
      if (label && label.trim()) return " " + label + " ";
    }
    if (el.localName === "img") return " " + (el.getAttribute("alt") || el.getAttribute("title") || "") + " ";
    if (el.localName === "input" && !top) return " " + (el.value || "") + " ";
    if (el.localName === "script" || el.localName === "style" || el.localName === "template") return "";
    let s = "";
    for (const c of el.childNodes) s += contentText(c, false);
    const block = style(el).display;
    return block === "inline" ? s : " " + s + " ";
  }

  function byIds(el, attr) {
    const ids = norm(el.getAttribute(attr));
    if (!ids) return null;
    return norm(
      ids
        .split(" ")
        .map((id) => {
          const t = el.ownerDocument.getElementById(id);
          return t ? contentText(t, true) : "";
        })
        .join(" "),
    );
  }

  function labelsOf(el) {
    const found = [];
    if (el.labels) found.push(...el.labels);
    return norm(found.map((l) => contentText(l, true)).join(" "));
  }

  function name(el) {
    const labelled = byIds(el, "aria-labelledby");
    if (labelled) return labelled;
    const label = norm(el.getAttribute("aria-label"));
    if (label) return label;
    const tag = el.localName;
    if (tag === "input" || tag === "textarea" || tag === "select") {
      const t = (el.getAttribute("type") || "").toLowerCase();
      if (tag === "input" && (t === "button" || t === "submit" || t === "reset")) {
        return norm(el.value || (t === "submit" ? "Submit" : t === "reset" ? "Reset" : ""));
      }
      const l = labelsOf(el);
      if (l) return l;
      return norm(el.getAttribute("title") || el.getAttribute("placeholder"));
    }
    if (tag === "img") return norm(el.getAttribute("alt") || el.getAttribute("title"));
    if (tag === "fieldset") {
      const legend = el.querySelector(":scope > legend");
      if (legend) return norm(contentText(legend, true));
    }
    const r = role(el, () => false);
    if (r && NAME_FROM_CONTENT.has(r)) {
      const t = norm(contentText(el, true));
      if (t) return t;
    }
    return norm(el.getAttribute("title"));
  }

  // Text matching as the browser runner's library does it: a string matches anywhere, ignoring case
  // and runs of white space; exact matches the whole text; a regular expression is tested as is.
  function matcher(m) {
    if (m == null) return () => true;
    if (m.re !== undefined) {
      const re = new RegExp(m.re, m.flags);
      return (t) => {
        re.lastIndex = 0;
        return re.test(t);
      };
    }
    const want = norm(m.text);
    if (m.exact) return (t) => norm(t) === want;
    const low = want.toLowerCase();
    return (t) => norm(t).toLowerCase().includes(low);
  }

  function textOf(el) {
    if (el.localName === "input" && /^(button|submit|reset)$/i.test(el.type)) return el.value;
    return el.textContent || "";
  }

  function all(root) {
    const out = [];
    const walk = (r) => {
      for (const el of r.querySelectorAll("*")) out.push(el);
    };
    walk(root);
    return out;
  }

  // Elements whose text matches, innermost first: an element is left out when one of its
  // children matches by itself.
  function byText(root, m) {
    const test = matcher(m);
    const skip = new Set(["script", "style", "head", "template", "noscript"]);
    return all(root).filter((el) => {
      if (skip.has(el.localName)) return false;
      if (!test(textOf(el))) return false;
      return !Array.from(el.children).some((c) => !skip.has(c.localName) && test(textOf(c)));
    });
  }

  function queryCss(root, sel) {
    if (sel.startsWith("xpath=")) {
      const doc = root.ownerDocument || root;
      const r = doc.evaluate(sel.slice(6), root, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
      const out = [];
      for (let i = 0; i < r.snapshotLength; i++) out.push(r.snapshotItem(i));
      return out;
    }
    return Array.from(root.querySelectorAll(sel));
  }

  function step(roots, s) {
    const out = [];
    const add = (list) => {
      for (const el of list) if (!out.includes(el)) out.push(el);
    };
    switch (s.kind) {
      case "css":
        for (const r of roots) add(queryCss(r, s.sel));
        return out;
      case "role": {
        const test = matcher(s.name);
        for (const r of roots) {
          add(
            all(r).filter((el) => {
              if (role(el) !== s.role || hiddenForAria(el)) return false;
              if (s.level && !(el.localName === "h" + s.level || el.getAttribute("aria-level") === String(s.level))) return false;
              return s.name == null || test(name(el));
            }),
          );
        }
        return out;
      }
      case "text":
        for (const r of roots) add(byText(r, s.text));
        return out;
      case "label": {
        const test = matcher(s.text);
        for (const r of roots) {
          add(
            all(r).filter((el) => {
              const labelled =
                byIds(el, "aria-labelledby") || norm(el.getAttribute("aria-label")) || (el.labels && el.labels.length ? labelsOf(el) : "");
              return labelled !== "" && test(labelled);
            }),
          );
        }
        return out;
      }
      case "attr": {
        const test = matcher(s.text);
        for (const r of roots) add(all(r).filter((el) => el.hasAttribute(s.attr) && test(el.getAttribute(s.attr))));
        return out;
      }
      case "testid":
        for (const r of roots) add(queryCss(r, `[data-testid="${CSS.escape(s.id)}"]`));
        return out;
      case "hasText": {
        const test = matcher(s.text);
        return roots.filter((el) => test(el.textContent || ""));
      }
      case "has": {
        return roots.filter((el) => locate(s.steps, [el]).length > 0);
      }
      case "or": {
        for (const r of roots) add([...locate(s.a, [r]), ...locate(s.b, [r])]);
        return out.sort((x, y) => (x.compareDocumentPosition(y) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
      }
      case "nth": {
        const i = s.index < 0 ? roots.length + s.index : s.index;
        return i >= 0 && i < roots.length ? [roots[i]] : [];
      }
      default:
        throw new Error("unknown locator step " + s.kind);
    }
  }

  function locate(steps, roots) {
    let found = roots || [document];
    for (const s of steps) found = step(found, s);
    return found;
  }

  return { locate, visible, name, role };
})();
