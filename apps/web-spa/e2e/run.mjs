// Browser tests of the front end. Two browsers run the same cases: Debian's Chromium against the
// headless bridge (one browser for the run, a fresh context and page for every case), and, with
// --window APP, the desktop app's own WebKitGTK window driven through WebKitWebDriver (a fresh app for
// every case, on the data folder its suite asks for). The cases live in the suite files listed below.
// Usage: node e2e/run.mjs --bridge PATH [--window APP] [--artifacts DIR], or node e2e/run.mjs --list.
// LUMARET_E2E_ONLY=text runs only the cases whose name (with its "[label] " prefix) holds the text;
// several texts apart by "|" run the cases that hold any of them.
// Ends with one line "N passed, N failed"; a case that cannot run counts as failed, and so does a
// run that selects no case at all.
//
// A suite is { name, cases, bridge, env, prepare, context, label, start }:
//   cases    [[name, async (page, base, run) => ...]]; run holds the artifacts folder, `window` (true in
//            the app's window), `answerFileDialog(path)` (the answer to the next save or open dialog of
//            the app), `serveFiles(page)` (lets the page load the `files` scheme), the case's browser
//            context (Chromium only) and whatever the suite's start gave
//   bridge   "shared" (the default): the run's one back end, its database kept from suite to suite;
//            "own": one for the suite alone; "per-case": a fresh one (an empty database) per case
//   env, prepare   the environment and the data-folder preparation of an own or per-case back end
//   context  options of each case's browser context (a time zone)
//   label    shown before each case's name, "[label] name"
//   start    async (bridgePath) => ({ env, given, stop }): a service the suite needs, started first
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startBridge } from "./bridge.mjs";
import { startWindow, WINDOW_PROBE } from "./window.mjs";
import { brokenDataSuite, frameSuite } from "./app.mjs";
import { cloudSuite } from "./cloud.mjs";
import { editorSuite } from "./editor.mjs";
import { layoutSuite } from "./layout.mjs";
import { notesSuite } from "./notes.mjs";
import { peopleSuite } from "./people.mjs";
import { planningSuites } from "./planning.mjs";
import { quickSuite } from "./quick.mjs";

// In this order: the shared bridge's suites see what the earlier ones stored.
const SUITES = [frameSuite, notesSuite, editorSuite, quickSuite, peopleSuite, layoutSuite, ...planningSuites, cloudSuite, brokenDataSuite];

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const bridgePath = opt("--bridge", process.env.LUMARET_BRIDGE);
const windowApp = opt("--window", process.env.LUMARET_E2E_WINDOW);
const artifacts = resolve(opt("--artifacts", join(here, "..", "..", "..", "build", "artifacts")));
const shim = readFileSync(join(here, "shellShim.js"), "utf8");
const only = process.env.LUMARET_E2E_ONLY ?? "";
const selected = (name) => only.split("|").some((t) => name.includes(t));

const caseName = (suite, name) => (suite.label ? `[${suite.label}] ${name}` : name);
const indent = (text) => String(text).split("\n").join("\n     ");
const seconds = (ms) => (ms / 1000).toFixed(1);

function fail(counts, name, why) {
  counts.failed++;
  console.log(`FAIL ${name}\n     ${indent(why)}`);
}

async function runCase(open, suite, [bare, fn], given, counts) {
  const name = caseName(suite, bare);
  const began = Date.now();
  let opened;
  try {
    opened = await open();
    const { page, base, run } = opened;
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(String(e)));
    await fn(page, base, { artifacts, ...run, ...given });
    if (pageErrors.length) throw new Error("page errors: " + pageErrors.join("; "));
    const problems = opened.problems?.() ?? [];
    if (problems.length) throw new Error("the app reported: " + problems.slice(0, 5).join("\n"));
    // A crash record goes to the data folder's diary, not to standard error; one written while the
    // app quit counts too, so the diary is read once the app has ended.
    const ended = opened;
    opened = null;
    await ended.close().catch(() => {});
    const crash = ended.crashRecord?.();
    if (crash) throw new Error("the app left a crash record in boot.log:\n" + crash);
    counts.passed++;
    console.log(`ok   ${name} (${seconds(Date.now() - began)} s)`);
  } catch (e) {
    fail(counts, name, e?.message ?? e);
    await opened?.page?.screenshot({ path: join(artifacts, `failed-${counts.passed + counts.failed}.png`) }).catch(() => {});
  } finally {
    await opened?.close().catch(() => {});
  }
}

// ---- Chromium against the bridge ----

function chromiumHarness(browser) {
  let shared = null;
  const sharedBase = async () => {
    shared ??= startBridge(bridgePath);
    return `http://127.0.0.1:${await shared.port}`;
  };
  const withBridge = async (env, prepare, body) => {
    const bridge = startBridge(bridgePath, prepare, env);
    try {
      return await body(`http://127.0.0.1:${await bridge.port}`);
    } finally {
      bridge.stop();
    }
  };
  const opener = (suite, base) => async () => {
    const context = await browser.newContext({
      viewport: { width: 1280, height: 820 },
      locale: "zh-CN",
      // Asked for brotli, the bridge's HTTP library compresses at its slowest setting: about a second
      // for each large script of every page load. Over loopback nothing needs compressing.
      extraHTTPHeaders: { "accept-encoding": "identity" },
      ...suite.context,
    });
    await context.addInitScript(shim);
    const page = await context.newPage();
    const run = {
      context,
      window: false,
      answerFileDialog: async (path) => {
        const r = await fetch(`${base}/bridge/dialog-answer`, { method: "POST", body: JSON.stringify({ path }) });
        if (!r.ok) throw new Error(`scripting the dialog: ${r.status}`);
      },
      // The adapter serves pictures from the files scheme's http form under a Windows user agent;
      // that origin is answered here from the bridge's own /files/ route.
      serveFiles: async (p) => {
        const cdp = await p.context().newCDPSession(p);
        const ua = await p.evaluate(() => navigator.userAgent);
        await cdp.send("Emulation.setUserAgentOverride", { userAgent: ua + " (Windows NT 10.0)" });
        await p.route("http://files.localhost/**", async (route) => {
          const u = new URL(route.request().url());
          const r = await fetch(base + u.pathname + u.search);
          await route.fulfill({
            status: r.status,
            headers: { "content-type": r.headers.get("content-type") ?? "application/octet-stream" },
            body: Buffer.from(await r.arrayBuffer()),
          });
        });
      },
    };
    return { page, base, run, close: () => context.close() };
  };
  return {
    // The back end of one suite: each(fn) hands fn the opener of one case.
    async suite(suite, env, prepare) {
      const bridge = suite.bridge ?? "shared";
      if (bridge === "per-case") {
        return {
          each: (fn) => withBridge(env, prepare, (base) => fn(opener(suite, base))),
          close: () => {},
        };
      }
      const own = bridge === "own" ? startBridge(bridgePath, prepare, env) : null;
      const base = own ? `http://127.0.0.1:${await own.port}` : await sharedBase();
      return { each: (fn) => fn(opener(suite, base)), close: () => own?.stop() };
    },
    stop: () => shared?.stop(),
  };
}

// ---- the desktop app's window ----

function windowHarness() {
  const home = mkdtempSync(join(tmpdir(), "lumaret-window-home-"));
  let sharedDir = null;
  const freshDir = (prepare) => {
    const dir = mkdtempSync(join(tmpdir(), "lumaret-window-data-"));
    prepare(dir);
    return dir;
  };
  const opener = (suite, env, dir) => async () => {
    // Every case starts with the site data (local storage) of a new browser context.
    rmSync(join(dir, "webkit"), { recursive: true, force: true });
    const diary = join(dir, "boot.log");
    const diarySize = () => {
      try {
        return statSync(diary).size;
      } catch {
        return 0;
      }
    };
    const diaryFrom = diarySize();
    const pending = [];
    const w = await startWindow({
      binary: windowApp,
      env: {
        HOME: home,
        XDG_CONFIG_HOME: join(home, ".config"),
        XDG_CACHE_HOME: join(home, ".cache"),
        XDG_DATA_HOME: join(home, ".local", "share"),
        LANGUAGE: "zh_CN",
        NO_AT_BRIDGE: "1",
        LUMARET_TEST_HOOKS: "1",
        LUMARET_TEST_SCRIPT: WINDOW_PROBE,
        ...(suite.context?.timezoneId ? { TZ: suite.context.timezoneId } : {}),
        ...env,
        LUMARET_DATA_DIR: dir,
      },
      onLine: (line) => {
        if (process.env.LUMARET_E2E_VERBOSE) console.error("     | " + line);
        if (line.startsWith("[test] file-dialog ") && pending.length) {
          let info = {};
          try {
            info = JSON.parse(line.slice("[test] file-dialog ".length));
          } catch {
            // answered as an open dialog
          }
          pending.shift()(info);
        }
      },
    });
    const run = {
      window: true,
      // The next save or open dialog of the app gets this path typed into it (null: cancelled).
      answerFileDialog: async (path) => {
        pending.push((info) => w.page.answerFileChooser(path, info).catch(() => {}));
      },
      serveFiles: async () => {},
    };
    // The records this case's app added to the diary (all of it when the diary moved aside).
    const crashRecord = () => {
      let text = "";
      try {
        const all = readFileSync(diary);
        text = all.subarray(all.length >= diaryFrom ? diaryFrom : 0).toString();
      } catch {
        return null;
      }
      const m = /PANIC at[^\n]*\n(?:[^\n]*\n){0,3}/.exec(text);
      return m ? m[0] : null;
    };
    return { page: w.page, base: w.base, run, close: w.stop, problems: w.problems, crashRecord };
  };
  return {
    async suite(suite, env, prepare) {
      const bridge = suite.bridge ?? "shared";
      if (bridge === "per-case") {
        return {
          each: async (fn) => {
            const dir = freshDir(prepare);
            try {
              return await fn(opener(suite, env, dir));
            } finally {
              rmSync(dir, { recursive: true, force: true });
            }
          },
          close: () => {},
        };
      }
      const own = bridge === "own" ? freshDir(prepare) : null;
      sharedDir ??= own ? null : freshDir(() => {});
      const dir = own ?? sharedDir;
      return {
        each: (fn) => fn(opener(suite, env, dir)),
        close: () => own && rmSync(own, { recursive: true, force: true }),
      };
    },
    stop() {
      if (sharedDir) rmSync(sharedDir, { recursive: true, force: true });
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Runs the chosen cases of one suite. Whatever keeps a case from running (its back end or its service
// did not start) fails that case and every later one of the suite.
async function runSuite(harness, suite, cases, counts) {
  let service = null;
  let ran = 0;
  try {
    service = suite.start ? await suite.start(bridgePath) : null;
    const given = service?.given ?? {};
    const env = { ...suite.env, ...service?.env };
    const prepare = suite.prepare ?? (() => {});
    const scope = await harness.suite(suite, env, prepare);
    try {
      for (const c of cases) {
        await scope.each((open) => runCase(open, suite, c, given, counts));
        ran++;
      }
    } finally {
      await scope.close();
    }
  } catch (e) {
    const why = `the ${suite.name} suite could not run: ${e?.message ?? e}`;
    for (const [bare] of cases.slice(ran)) fail(counts, caseName(suite, bare), why);
  } finally {
    service?.stop?.();
  }
}

async function main() {
  const began = Date.now();
  const counts = { passed: 0, failed: 0 };
  const chosen = SUITES.map((suite) => ({
    suite,
    cases: suite.cases.filter(([bare]) => selected(caseName(suite, bare))),
  })).filter((s) => s.cases.length > 0);
  const planned = chosen.reduce((n, s) => n + s.cases.length, 0);
  if (argv.includes("--list")) {
    for (const { suite, cases } of chosen) for (const [bare] of cases) console.log(caseName(suite, bare));
    return;
  }

  if (!bridgePath) {
    console.log("e2e: no bridge given (--bridge or LUMARET_BRIDGE)");
  } else if (planned === 0) {
    console.log(`e2e: no case's name holds LUMARET_E2E_ONLY=${JSON.stringify(only)}`);
  } else {
    mkdirSync(artifacts, { recursive: true });
    let browser;
    let harness;
    try {
      if (windowApp) {
        harness = windowHarness();
      } else {
        browser = await chromium.launch({
          executablePath: "/usr/bin/chromium",
          headless: true,
          args: [
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
          ],
        });
        harness = chromiumHarness(browser);
      }
      for (const { suite, cases } of chosen) await runSuite(harness, suite, cases, counts);
    } catch (e) {
      console.log(`e2e: the browser did not start: ${e?.message ?? e}`);
    } finally {
      await browser?.close();
      harness?.stop();
    }
  }
  console.log(`e2e: ran ${counts.passed + counts.failed} of ${planned} chosen cases in ${seconds(Date.now() - began)} s`);
  // Every chosen case counts once, passed or failed; none is left out in silence, and a run that
  // chose nothing fails.
  const missing = Math.max(planned, 1) - counts.passed - counts.failed;
  if (missing > 0) counts.failed += missing;
  console.log(`${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed ? 1 : 0);
}

main();
