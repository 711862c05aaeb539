// The app's own window as the browser of the end-to-end cases: WebKitWebDriver starts the real desktop
// binary (with --automation and the test hooks) and drives its WebKitGTK view, and a page object with
// the part of the browser library's API the cases use stands in for the browser's page. Commands, the
// call channel, the `files` scheme, dialogs and file inputs are the shell's own.
//
// startWindow({ binary, env }) starts one app and answers { page, base, stop }. `base` is the app's
// origin; the cases' back-end helpers reach the app through it over the page's own call channel.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, readdirSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { WebDriver, Capabilities, Key, Origin } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const here = dirname(fileURLToPath(import.meta.url));
const LOCATE = readFileSync(join(here, "locate.js"), "utf8");
export const WINDOW_PROBE = join(here, "windowProbe.js");
export const APP_ORIGIN = "app://localhost";
const DEFAULT_TIMEOUT = 15000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Errors that pass on their own: one of the page's dialogs is open (it is being answered), and, for
// actions, an element the page replaced or covers for a moment.
const WHILE_DIALOG = /unexpected ?alert/i;
const WHILE_SETTLING = /stale ?element|not ?interactable|click ?intercepted|unexpected ?alert|no ?such ?element/i;

/** A stale element reads as not there yet, so that a wait finds the element again; other errors stand. */
function staleAsHidden(e) {
  if (/stale ?element/i.test(String(e?.name) + " " + String(e?.message))) return false;
  throw e;
}

/** Retries `fn` while it throws an error that `transient` matches, until the deadline. */
async function retrying(fn, timeout, what, transient = WHILE_DIALOG) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      return await fn();
    } catch (e) {
      last = e;
      if (!transient.test(String(e?.name) + " " + String(e?.message)) || Date.now() > end) break;
    }
    await sleep(100);
  }
  throw new Error(`${what}: ${last?.name ?? "Error"}: ${last?.message ?? last}`);
}

// ---- text matchers, sent to the page as data ----

function matcherOf(m, exact) {
  if (m == null) return null;
  if (m instanceof RegExp) return { re: m.source, flags: m.flags.replace("g", "") };
  return { text: String(m), exact: !!exact };
}

// ---- keys ----

const KEYS = {
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  ArrowDown: Key.ARROW_DOWN,
  ArrowUp: Key.ARROW_UP,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Home: Key.HOME,
  End: Key.END,
  PageUp: Key.PAGE_UP,
  PageDown: Key.PAGE_DOWN,
  Space: " ",
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Meta: Key.META,
  ControlOrMeta: Key.CONTROL,
};

function keyOf(name) {
  if (KEYS[name] !== undefined) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error(`unknown key ${name}`);
}

/** "Control+Shift+s" as modifiers and the key; "+" alone is the plus key. */
function splitChord(chord) {
  if (chord === "+") return { mods: [], key: "+" };
  const parts = chord.split("+");
  const key = parts.pop() || "+";
  return { mods: parts.map(keyOf), key: keyOf(key) };
}

// ---- the locator ----

class Locator {
  constructor(page, steps) {
    this._page = page;
    this.steps = steps;
  }

  _with(...more) {
    return new Locator(this._page, [...this.steps, ...more]);
  }

  locator(sel, opts = {}) {
    if (sel instanceof Locator) return this._with(...sel.steps);
    return this._with({ kind: "css", sel }, ...filterSteps(opts));
  }
  getByRole(role, opts = {}) {
    return this._with({ kind: "role", role, name: matcherOf(opts.name, opts.exact), level: opts.level });
  }
  getByText(text, opts = {}) {
    return this._with({ kind: "text", text: matcherOf(text, opts.exact) });
  }
  getByLabel(text, opts = {}) {
    return this._with({ kind: "label", text: matcherOf(text, opts.exact) });
  }
  getByPlaceholder(text, opts = {}) {
    return this._with({ kind: "attr", attr: "placeholder", text: matcherOf(text, opts.exact) });
  }
  getByTitle(text, opts = {}) {
    return this._with({ kind: "attr", attr: "title", text: matcherOf(text, opts.exact) });
  }
  getByAltText(text, opts = {}) {
    return this._with({ kind: "attr", attr: "alt", text: matcherOf(text, opts.exact) });
  }
  getByTestId(id) {
    return this._with({ kind: "testid", id: String(id) });
  }
  filter(opts = {}) {
    return this._with(...filterSteps(opts));
  }
  or(other) {
    return new Locator(this._page, [{ kind: "or", a: this.steps, b: other.steps }]);
  }
  first() {
    return this._with({ kind: "nth", index: 0 });
  }
  last() {
    return this._with({ kind: "nth", index: -1 });
  }
  nth(i) {
    return this._with({ kind: "nth", index: i });
  }

  async _all() {
    return this._page._find(this.steps);
  }

  /** The one element the locator names, once it is there (and visible, unless `attached`). */
  async _one({ visible = true, timeout = DEFAULT_TIMEOUT } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const found = await this._all();
      if (found.length > 1) throw new Error(`strict mode violation: ${this} matches ${found.length} elements`);
      // The element found may be replaced before its visibility is read (a re-render): look again.
      const shown = found.length === 1 && (!visible || (await this._page._visible(found[0]).catch(staleAsHidden)));
      if (shown) return found[0];
      if (Date.now() > end) {
        throw new Error(`timed out after ${timeout} ms waiting for ${this} to be ${visible ? "visible" : "attached"}`);
      }
      await sleep(100);
    }
  }

  /**
   * Acts on the one element the locator names. React may replace the element between the finding
   * and the act (a query's answer re-renders it): the act then meets a stale reference, and the
   * element is found again.
   */
  async _onOne(opts, act) {
    const timeout = opts.timeout ?? DEFAULT_TIMEOUT;
    return retrying(async () => act(await this._one({ ...opts, timeout })), timeout, String(this), /stale ?element/i);
  }

  toString() {
    return "locator(" + JSON.stringify(this.steps) + ")";
  }

  async waitFor({ state = "visible", timeout = DEFAULT_TIMEOUT } = {}) {
    if (state === "visible" || state === "attached") {
      await this._one({ visible: state === "visible", timeout });
      return;
    }
    const end = Date.now() + timeout;
    for (;;) {
      const found = await this._all();
      if (found.length > 1 && state === "hidden") throw new Error(`strict mode violation: ${this} matches ${found.length} elements`);
      if (found.length === 0) return;
      if (state === "hidden" && !(await this._page._visible(found[0]).catch(staleAsHidden))) return;
      if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${this} to be ${state}`);
      await sleep(100);
    }
  }

  async count() {
    return (await this._all()).length;
  }

  async click(opts = {}) {
    const timeout = opts.timeout ?? DEFAULT_TIMEOUT;
    await retrying(
      async () => {
        const el = await this._one({ timeout });
        await this._page._js("arguments[0].scrollIntoView({ block: 'center', inline: 'center' })", el);
        if (await this._page._js("return arguments[0].matches(':disabled')", el)) {
          const e = new Error("element not interactable: disabled");
          e.name = "ElementNotInteractableError";
          throw e;
        }
        try {
          await el.click();
        } catch (e) {
          const why = String(e?.name) + e?.message;
          // The click opened one of the page's dialogs: it happened, and the dialog is answered apart.
          if (/unexpected ?alert/i.test(why)) return;
          // WebKit's driver finds no point to click on some SVG shapes: the pointer goes where the
          // element is drawn, if it is the element a person would hit there.
          const at = /not ?interactable/i.test(why) && (await this._page._js(HIT_POINT, el));
          if (!at) throw e;
          await this._page.mouse.click(at.x, at.y);
        }
      },
      timeout,
      `click ${this}`,
      WHILE_SETTLING,
    );
  }

  async dblclick(opts = {}) {
    const el = await this._one(opts);
    await this._page.driver.actions().doubleClick(el).perform();
  }

  async hover(opts = {}) {
    const el = await this._one(opts);
    await this._page._js("arguments[0].scrollIntoView({ block: 'center', inline: 'center' })", el);
    await this._page.driver.actions().move({ origin: el }).perform();
  }

  async fill(value, opts = {}) {
    await this._onOne(opts, (el) => this._page._js(FILL, el, String(value)));
  }

  async clear(opts = {}) {
    return this.fill("", opts);
  }

  async focus(opts = {}) {
    await this._onOne({ ...opts, visible: false }, (el) => this._page._js("arguments[0].focus()", el));
  }

  async blur(opts = {}) {
    await this._onOne({ ...opts, visible: false }, (el) => this._page._js("arguments[0].blur()", el));
  }

  async press(key, opts = {}) {
    await this.focus(opts);
    await this._page.keyboard.press(key);
  }

  async pressSequentially(text, opts = {}) {
    await this.focus(opts);
    await this._page.keyboard.type(text, opts);
  }

  async type(text, opts = {}) {
    return this.pressSequentially(text, opts);
  }

  async check(opts = {}) {
    const el = await this._one(opts);
    if (!(await this._page._js("return !!arguments[0].checked", el))) await this.click(opts);
  }

  async uncheck(opts = {}) {
    const el = await this._one(opts);
    if (await this._page._js("return !!arguments[0].checked", el)) await this.click(opts);
  }

  async isChecked() {
    return this._onOne({ visible: false }, (el) => this._page._js("return !!arguments[0].checked", el));
  }

  async selectOption(choice, opts = {}) {
    const el = await this._one(opts);
    const want = typeof choice === "object" && choice !== null ? choice : { value: choice };
    const ok = await this._page._js(SELECT, el, want);
    if (!ok) throw new Error(`selectOption: no option ${JSON.stringify(choice)} in ${this}`);
  }

  async setInputFiles(files, opts = {}) {
    const el = await this._one({ ...opts, visible: false });
    const list = Array.isArray(files) ? files : [files];
    const dir = mkdtempSync(join(tmpdir(), "lumaret-upload-"));
    this._page._cleanup.push(() => rmSync(dir, { recursive: true, force: true }));
    const paths = list.map((f) => {
      if (typeof f === "string") return f;
      const p = join(dir, f.name);
      writeFileSync(p, f.buffer);
      return p;
    });
    await el.sendKeys(paths.join("\n"));
  }

  async textContent(opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) => this._page._js("return arguments[0].textContent", el));
  }

  async innerText(opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) => this._page._js("return arguments[0].innerText", el));
  }

  async inputValue(opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) => this._page._js("return arguments[0].value", el));
  }

  async getAttribute(name, opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) => this._page._js("return arguments[0].getAttribute(arguments[1])", el, name));
  }

  async isVisible() {
    const found = await this._all();
    if (found.length > 1) throw new Error(`strict mode violation: ${this} matches ${found.length} elements`);
    return found.length === 1 && this._page._visible(found[0]).catch(staleAsHidden);
  }

  async isHidden() {
    return !(await this.isVisible());
  }

  async isDisabled(opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) =>
      this._page._js("const e = arguments[0]; return e.matches(':disabled') || !!e.closest('[aria-disabled=\"true\"]')", el),
    );
  }

  async isEnabled(opts = {}) {
    return !(await this.isDisabled(opts));
  }

  async allTextContents() {
    return this.evaluateAll((els) => els.map((e) => e.textContent));
  }

  async allInnerTexts() {
    return this.evaluateAll((els) => els.map((e) => e.innerText));
  }

  async boundingBox(opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) =>
      this._page._js(
        "const r = arguments[0].getBoundingClientRect(); return r.width || r.height ? { x: r.x, y: r.y, width: r.width, height: r.height } : null",
        el,
      ),
    );
  }

  async scrollIntoViewIfNeeded(opts = {}) {
    await this._onOne({ ...opts, visible: false }, (el) =>
      this._page._js("arguments[0].scrollIntoView({ block: 'center', inline: 'center' })", el),
    );
  }

  async evaluate(fn, arg, opts = {}) {
    return this._onOne({ ...opts, visible: false }, (el) => this._page._js(`return (${fn})(arguments[0], arguments[1])`, el, arg));
  }

  // The elements are found in the same script: WebKit's driver does not take element references
  // inside an array.
  async evaluateAll(fn, arg) {
    return this._page._js(`const L = ${LOCATE}; return (${fn})(L.locate(arguments[0]), arguments[1])`, this.steps, arg);
  }
}

function filterSteps(opts) {
  const out = [];
  if (opts.hasText !== undefined) out.push({ kind: "hasText", text: matcherOf(opts.hasText, false) });
  if (opts.has) out.push({ kind: "has", steps: opts.has.steps });
  return out;
}

// Replaces a field's text the way typing would (input events the page's framework sees); fields
// without text (dates, colours, ranges) get their value set and announced.
const FILL = `
const el = arguments[0], value = arguments[1];
el.focus();
const textual = el.isContentEditable || el.localName === "textarea" ||
  (el.localName === "input" && /^(|text|search|email|tel|url|password|number)$/i.test(el.getAttribute("type") || ""));
if (textual) {
  if (el.isContentEditable) {
    const r = document.createRange();
    r.selectNodeContents(el);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  } else {
    el.select();
  }
  if (value === "") document.execCommand("delete");
  else document.execCommand("insertText", false, value);
  if (!el.isContentEditable && el.value !== value) {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }
} else {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
}
`;

const HIT_POINT = `
const el = arguments[0], r = el.getBoundingClientRect();
const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2);
const hit = document.elementFromPoint(x, y);
return hit && (hit === el || el.contains(hit)) ? { x, y } : null;
`;

const SELECT = `
const el = arguments[0], want = arguments[1];
const opt = Array.from(el.options).find((o) =>
  (want.value !== undefined && o.value === String(want.value)) ||
  (want.label !== undefined && o.label.trim() === String(want.label)) ||
  (want.index !== undefined && o.index === want.index));
if (!opt) return false;
el.focus();
el.value = opt.value;
el.dispatchEvent(new Event("input", { bubbles: true }));
el.dispatchEvent(new Event("change", { bubbles: true }));
return true;
`;

// ---- dialogs: the shell's own GTK dialogs, answered with the keyboard as a person would ----

const DIALOG_TYPES = { alert: "alert", notice: "alert", confirm: "confirm", question: "confirm", prompt: "prompt", leave: "beforeunload" };

class Dialog {
  constructor(page, info) {
    this._page = page;
    this._info = info;
    this._answered = false;
  }
  type() {
    return DIALOG_TYPES[this._info.kind] ?? this._info.kind;
  }
  message() {
    return this._info.text ?? "";
  }
  defaultValue() {
    return this._info.entry ?? "";
  }
  async accept(text) {
    if (this._answered) return;
    this._answered = true;
    if (text !== undefined && this._info.entry !== undefined) {
      await this._page._pressInDialog(["ctrl+a"], text);
    }
    await this._page._pressInDialog(["Return"]);
  }
  async dismiss() {
    if (this._answered) return;
    this._answered = true;
    await this._page._pressInDialog(["Escape"]);
  }
}

// ---- the page ----

class Page {
  constructor(driver, app) {
    this.driver = driver;
    this._app = app;
    this._listeners = new Map();
    this._cleanup = [];
    this._pointer = { x: 0, y: 0 };
    this.keyboard = {
      press: (chord) => this._press(chord),
      type: (text, opts = {}) => this._type(text, opts),
      insertText: (text) => this._js("document.execCommand('insertText', false, arguments[0])", text),
      down: (k) => this.driver.actions().keyDown(keyOf(k)).perform(),
      up: (k) => this.driver.actions().keyUp(keyOf(k)).perform(),
    };
    this.mouse = {
      move: (x, y, opts = {}) => this._move(x, y, opts.steps ?? 1),
      down: () => this.driver.actions().press().perform(),
      up: () => this.driver.actions().release().perform(),
      click: async (x, y) => {
        await this._move(x, y, 1);
        await this.driver.actions().press().release().perform();
      },
    };
  }

  // Listeners: "dialog", "pageerror", and "call"/"answered" for the commands the page sends.
  on(event, fn) {
    if (!this._listeners.has(event)) this._listeners.set(event, []);
    this._listeners.get(event).push({ fn, once: false });
    return this;
  }
  once(event, fn) {
    if (!this._listeners.has(event)) this._listeners.set(event, []);
    this._listeners.get(event).push({ fn, once: true });
    return this;
  }
  off(event, fn) {
    const list = this._listeners.get(event) ?? [];
    this._listeners.set(
      event,
      list.filter((l) => l.fn !== fn),
    );
    return this;
  }
  _emit(event, ...args) {
    const list = this._listeners.get(event) ?? [];
    this._listeners.set(
      event,
      list.filter((l) => !l.once),
    );
    for (const l of list) {
      try {
        const r = l.fn(...args);
        if (r && typeof r.catch === "function") r.catch(() => {});
      } catch {
        // a listener's failure is the case's business
      }
    }
    return list.length;
  }

  /** The commands the page sends and the answers it gets, as the browser runner's watchCalls gives them. */
  watchCommands({ sent = () => {}, answered = () => {} }) {
    this.on("call", sent);
    this.on("answered", answered);
  }

  context() {
    return {
      newPage: () => {
        throw new Error("the desktop app has one window");
      },
    };
  }

  async _js(script, ...args) {
    return retrying(() => this.driver.executeScript(script, ...args), DEFAULT_TIMEOUT, "script");
  }

  async _find(steps) {
    return this._js(`const L = ${LOCATE}; return L.locate(arguments[0]);`, steps);
  }

  async _visible(el) {
    try {
      return await this._js(`const L = ${LOCATE}; return L.visible(arguments[0]);`, el);
    } catch (e) {
      if (/stale/i.test(String(e?.name) + e?.message)) return false;
      throw e;
    }
  }

  locator(sel, opts) {
    return new Locator(this, []).locator(sel, opts);
  }
  getByRole(role, opts) {
    return new Locator(this, []).getByRole(role, opts);
  }
  getByText(text, opts) {
    return new Locator(this, []).getByText(text, opts);
  }
  getByLabel(text, opts) {
    return new Locator(this, []).getByLabel(text, opts);
  }
  getByPlaceholder(text, opts) {
    return new Locator(this, []).getByPlaceholder(text, opts);
  }
  getByTitle(text, opts) {
    return new Locator(this, []).getByTitle(text, opts);
  }
  getByAltText(text, opts) {
    return new Locator(this, []).getByAltText(text, opts);
  }
  getByTestId(id) {
    return new Locator(this, []).getByTestId(id);
  }

  async goto(url) {
    await this.driver.get(String(url));
    await this._settled();
  }
  async reload() {
    await this.driver.navigate().refresh();
    await this._settled();
  }
  async goBack() {
    await this.driver.navigate().back();
    await this._settled();
  }
  async url() {
    return retrying(() => this.driver.getCurrentUrl(), DEFAULT_TIMEOUT, "url");
  }
  async _settled() {
    await this.waitForFunction(() => document.readyState === "complete" && !!window.__LUMARET__);
  }

  async evaluate(fn, arg) {
    if (typeof fn === "string") return this._js(`return (${fn})`);
    return this._js(`return (${fn}).apply(null, arguments)`, ...(arg === undefined ? [] : [arg]));
  }

  async waitForFunction(fn, arg, { timeout = DEFAULT_TIMEOUT, polling = 100 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const v = await this.evaluate(fn, arg ?? undefined);
      if (v) return v;
      if (Date.now() > end) throw new Error(`waitForFunction timed out after ${timeout} ms: ${String(fn).slice(0, 200)}`);
      await sleep(typeof polling === "number" ? polling : 100);
    }
  }

  async waitForURL(want, { timeout = DEFAULT_TIMEOUT } = {}) {
    const matches = (u) => {
      if (want instanceof RegExp) return want.test(u);
      if (typeof want === "function") return want(new URL(u));
      const w = String(want);
      if (!w.includes("*")) return u === w;
      const re = new RegExp(
        "^" +
          w
            .replace(/[.+?^${}()|[\]\\]/g, "\\$&")
            .replace(/\*\*/g, ".*")
            .replace(/(?<!\.)\*/g, "[^/]*") +
          "$",
      );
      return re.test(u);
    };
    const end = Date.now() + timeout;
    for (;;) {
      const u = await this.url();
      if (matches(u)) return;
      if (Date.now() > end) throw new Error(`waitForURL timed out after ${timeout} ms at ${u}, waiting for ${want}`);
      await sleep(100);
    }
  }

  async waitForTimeout(ms) {
    await sleep(ms);
  }

  async setViewportSize({ width, height }) {
    await this.driver.manage().window().setRect({ width, height });
    await this.waitForFunction(({ w, h }) => innerWidth === w && innerHeight === h, { w: width, h: height }, { timeout: 5000 });
  }

  viewportSize() {
    return null;
  }

  // What the window shows, read from the X server: the view's own snapshots need the DMA-BUF
  // renderer, which the app turns off.
  async screenshot({ path, clip } = {}) {
    const r = await this.driver.manage().window().getRect();
    let x = r.x,
      y = r.y,
      w = r.width,
      h = r.height;
    if (clip) {
      x += Math.round(clip.x);
      y += Math.round(clip.y);
      w = Math.min(Math.round(clip.width), w);
      h = Math.min(Math.round(clip.height), h);
    }
    const png = execFileSync("import", ["-window", "root", "-crop", `${w}x${h}+${x}+${y}`, "+repage", "png:-"], {
      maxBuffer: 64 * 1024 * 1024,
    });
    if (path) writeFileSync(path, png);
    return png;
  }

  async _press(chord) {
    const { mods, key } = splitChord(chord);
    let a = this.driver.actions();
    for (const m of mods) a = a.keyDown(m);
    a = a.keyDown(key).keyUp(key);
    for (const m of [...mods].reverse()) a = a.keyUp(m);
    await retrying(() => a.perform(), DEFAULT_TIMEOUT, `press ${chord}`);
  }

  async _type(text, { delay = 0 } = {}) {
    for (const ch of String(text)) {
      if (ch === "\n") await this._press("Enter");
      else await this.driver.actions().sendKeys(ch).perform();
      if (delay) await sleep(delay);
    }
  }

  // Each step is an input event of its own, sent after the page handled the one before, as a hand
  // moving the pointer gives them: a drag library sees every step of the way.
  async _move(x, y, steps) {
    const from = this._pointer;
    for (let i = 1; i <= steps; i++) {
      const px = Math.round(from.x + ((x - from.x) * i) / steps);
      const py = Math.round(from.y + ((y - from.y) * i) / steps);
      await this.driver.actions().move({ x: px, y: py, origin: Origin.VIEWPORT, duration: 0 }).perform();
      await sleep(16);
    }
    this._pointer = { x, y };
  }

  // Presses keys in the dialog window on top of the app's window (the dialogs are the shell's own).
  async _pressInDialog(keys, text) {
    const end = Date.now() + 10000;
    for (;;) {
      const ids = xdo(["search", "--onlyvisible", "--name", "^Lumaret$"]).split("\n").filter(Boolean);
      const dialog = ids.find((id) => id !== this._app.mainWindow);
      if (dialog) {
        xdo(["windowfocus", "--sync", dialog]);
        await sleep(150);
        for (const k of keys) xdo(["key", "--clearmodifiers", k]);
        if (text !== undefined) xdo(["type", "--delay", "10", text]);
        return;
      }
      if (Date.now() > end) throw new Error("no dialog window to answer");
      await sleep(100);
    }
  }

  /**
   * The windows on the screen besides the app's main window, named or not: the toolkit's dialogs,
   * and its popup menus and calendars, which are windows of their own (override-redirect ones, so
   * no window manager is needed to see them).
   */
  async otherWindows() {
    const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)\s/gm)].map((m) => m[1]);
    const main = this._app.mainWindow ? Number(this._app.mainWindow) : null;
    const shown = [];
    for (const id of ids) {
      if (main != null && Number(id) === main) continue;
      let info = "";
      try {
        info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
      } catch {
        continue; // gone meanwhile
      }
      if (!/Map State: IsViewable/.test(info)) continue;
      const w = Number(/Width: (\d+)/.exec(info)?.[1] ?? 0);
      const h = Number(/Height: (\d+)/.exec(info)?.[1] ?? 0);
      // GTK keeps 1x1 helper windows mapped; they show nothing.
      if (w > 1 && h > 1) shown.push(id);
    }
    return shown.length;
  }

  /** Clicks the element's centre through the X server, as a person's mouse does: the toolkit opens
   * its own popups (a native drop-down's menu, a date field's calendar) only for such a click. */
  async clickOnScreen(locator) {
    const el = await locator._one();
    await this._js("arguments[0].scrollIntoView({ block: 'center', inline: 'center' })", el);
    const at = await this._js("const b = arguments[0].getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }", el);
    const w = await this.driver.manage().window().getRect();
    xdo(["mousemove", String(Math.round(w.x + at.x)), String(Math.round(w.y + at.y)), "click", "1"]);
    this._pointer = { x: Math.round(at.x), y: Math.round(at.y) };
    await sleep(300);
  }

  /** Presses a key on the X server with the main window focused, as a person's keyboard does: a
   * global shortcut sees it before the page. */
  async pressOnScreen(keysym) {
    if (this._app.mainWindow) xdo(["windowfocus", "--sync", this._app.mainWindow]);
    xdo(["key", "--clearmodifiers", keysym]);
    await sleep(200);
  }

  /** Answers the app's open or save dialog now on screen (`title` as the shell reported it): types the
   * path into it, or cancels it; tries again while the dialog stays up. */
  async answerFileChooser(path, { save = false, title = "" } = {}) {
    const pattern = title ? "^" + title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "$" : ".";
    const find = () =>
      xdo(["search", "--onlyvisible", "--name", pattern])
        .split("\n")
        .filter((id) => id && id !== this._app.mainWindow)
        .pop();
    const end = Date.now() + 15000;
    let chooser;
    while (!(chooser = find())) {
      if (Date.now() > end) throw new Error(`no file dialog "${title}" to answer`);
      await sleep(100);
    }
    for (let attempt = 0; attempt < 3 && find() === chooser; attempt++) {
      xdo(["windowfocus", "--sync", chooser]);
      await sleep(300);
      if (path === null) {
        xdo(["key", "--clearmodifiers", "Escape"]);
      } else {
        // The save dialog's name field takes a whole path; the open dialog opens its location field.
        xdo(["key", "--clearmodifiers", save ? "ctrl+a" : "ctrl+l"]);
        await sleep(200);
        xdo(["type", "--delay", "15", path]);
        await sleep(300);
        xdo(["key", "--clearmodifiers", "Return"]);
      }
      for (const until = Date.now() + 3000; find() === chooser && Date.now() < until;) await sleep(100);
    }
  }

  _close() {
    for (const f of this._cleanup.splice(0)) f();
  }
}

function xdo(args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return "";
  }
}

function childrenOf(pid) {
  const out = [];
  try {
    for (const t of readdirSync(`/proc/${pid}/task`)) {
      const c = readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").trim();
      if (c) out.push(...c.split(/\s+/).map(Number));
    }
  } catch {
    // gone
  }
  return out;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Starts the app under WebKitWebDriver with `env` added to this process's environment. */
export async function startWindow({ binary, env = {}, onLine = () => {} }) {
  const port = await freePort();
  const driverProc = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let log = "";
  const app = { mainWindow: null, pid: 0 };
  // What no run of the app may print: a crash's record, a critical warning, a sanitizer's report.
  const problems = [];
  const PROBLEM = /PANIC at|fatal signal|-CRITICAL|ERROR: AddressSanitizer|runtime error:/;
  let page = null;
  let pending = "";
  const onStderr = (buf) => {
    pending += buf.toString();
    let nl;
    while ((nl = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      log = (log + line + "\n").slice(-20000);
      if (PROBLEM.test(line)) problems.push(line);
      onLine(line);
      if (page) handleLine(page, line);
    }
  };
  driverProc.stderr.on("data", onStderr);
  driverProc.stdout.on("data", onStderr);
  const exited = new Promise((r) => driverProc.on("exit", r));

  const stop = async () => {
    page?._close();
    // The app quits as on a logout (SIGTERM): its data is merged and closed as a person's would be.
    const pids = app.pid ? [app.pid] : childrenOf(driverProc.pid);
    for (const p of pids) {
      try {
        process.kill(p, "SIGTERM");
      } catch {
        // already gone
      }
    }
    const end = Date.now() + 5000;
    while (pids.some(alive) && Date.now() < end) await sleep(50);
    for (const p of pids) if (alive(p)) process.kill(p, "SIGKILL");
    driverProc.kill("SIGTERM");
    await Promise.race([exited, sleep(3000)]);
    if (driverProc.exitCode === null) driverProc.kill("SIGKILL");
  };

  try {
    const url = `http://127.0.0.1:${port}`;
    const readyBy = Date.now() + 10000;
    for (;;) {
      try {
        const r = await fetch(url + "/status");
        if (r.ok) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > readyBy) throw new Error("WebKitWebDriver did not start:\n" + log);
      await sleep(50);
    }
    const caps = new Capabilities({
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      unhandledPromptBehavior: "ignore",
    });
    const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    await driver.getSession();
    app.pid =
      childrenOf(driverProc.pid).find((p) => {
        try {
          return readFileSync(`/proc/${p}/cmdline`, "utf8").includes("--automation");
        } catch {
          return false;
        }
      }) ?? 0;
    page = new Page(driver, app);
    await page._settled();
    for (const end = Date.now() + 10000; !app.mainWindow && Date.now() < end; await sleep(100)) {
      app.mainWindow = xdo(["search", "--onlyvisible", "--name", "^Lumaret$"]).split("\n").filter(Boolean)[0] ?? null;
    }
    const base = Object.assign(new String(APP_ORIGIN), {
      invoke: (cmd, args) => invokeThroughPage(page, cmd, args),
    });
    return { page, base, stop, log: () => log, problems: () => problems };
  } catch (e) {
    await stop();
    throw new Error(`${e?.message ?? e}\n${log.slice(-4000)}`);
  }
}

function handleLine(page, line) {
  const m = /^\[test\] (\S+) ?(.*)$/.exec(line);
  if (!m) return;
  const [, kind, rest] = m;
  if (kind === "dialog") {
    let info;
    try {
      info = JSON.parse(rest);
    } catch {
      return;
    }
    const d = new Dialog(page, info);
    // Without a listener a dialog is dismissed, as the browser runner's library does.
    if (!page._emit("dialog", d)) d.dismiss().catch(() => {});
  } else if (kind === "pageerror") {
    page._emit("pageerror", new Error(rest));
  } else if (kind === "call") {
    page._emit("call", rest);
  } else if (kind === "answered") {
    const sp = rest.indexOf(" ");
    page._emit("answered", rest.slice(0, sp), rest.slice(sp + 1));
  }
}

/** One command over the page's own call channel, answered as the bridge's HTTP road answers. */
async function invokeThroughPage(page, cmd, args) {
  const r = await retrying(
    () =>
      page.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__LUMARET__.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: true, body: v === null || v === undefined ? "" : JSON.stringify(v) }),
           (e) => done({ ok: false, body: e && e.message !== undefined ? e.message : String(e), kind: e?.kind ?? null }));`,
        cmd,
        args ?? {},
      ),
    DEFAULT_TIMEOUT,
    `invoke ${cmd}`,
  );
  if (!r || typeof r.ok !== "boolean") throw new Error(`invoke ${cmd}: the page gave no answer (${JSON.stringify(r)})`);
  const kind = r.ok ? null : (r.kind ?? null);
  return { ok: r.ok, status: r.ok ? 200 : 400, body: r.body, kind, json: r.ok && r.body !== "" ? JSON.parse(r.body) : null };
}
