// Browser tests of the front end against the headless bridge, in Debian's Chromium: one browser for
// the run, a fresh context and page for every case. The cases live in the suite files listed below.
// Usage: node e2e/run.mjs --bridge PATH [--artifacts DIR], or node e2e/run.mjs --list for the names.
// LUMARET_E2E_ONLY=text runs only the cases whose name (with its "[label] " prefix) holds the text.
// Ends with one line "N passed, N failed"; a case that cannot run counts as failed, and so does a
// run that selects no case at all.
//
// A suite is { name, cases, bridge, env, prepare, context, label, start }:
//   cases    [[name, async (page, base, run) => ...]]; run holds the case's browser context, the
//            artifacts folder and whatever the suite's start gave
//   bridge   "shared" (the default): the run's one bridge, its database kept from suite to suite;
//            "own": a bridge for the suite alone; "per-case": a fresh bridge (an empty database) per case
//   env, prepare   the environment and the data-folder preparation of an own or per-case bridge
//   context  options of each case's browser context (a time zone)
//   label    shown before each case's name, "[label] name"
//   start    async (bridgePath) => ({ env, given, stop }): a service the suite needs, started first
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startBridge } from "./bridge.mjs";
import { brokenDataSuite, frameSuite } from "./app.mjs";
import { cloudSuite } from "./cloud.mjs";
import { editorSuite } from "./editor.mjs";
import { layoutSuite } from "./layout.mjs";
import { notesSuite } from "./notes.mjs";
import { peopleSuite } from "./people.mjs";
import { planningSuites } from "./planning.mjs";
import { quickSuite } from "./quick.mjs";

// In this order: the shared bridge's suites see what the earlier ones stored.
const SUITES = [
  frameSuite,
  notesSuite,
  editorSuite,
  quickSuite,
  peopleSuite,
  layoutSuite,
  ...planningSuites,
  cloudSuite,
  brokenDataSuite,
];

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const bridgePath = opt("--bridge", process.env.LUMARET_BRIDGE);
const artifacts = resolve(opt("--artifacts", join(here, "..", "..", "..", "build", "artifacts")));
const shim = readFileSync(join(here, "shell-shim.js"), "utf8");
const only = process.env.LUMARET_E2E_ONLY ?? "";

const caseName = (suite, name) => (suite.label ? `[${suite.label}] ${name}` : name);
const indent = (text) => String(text).split("\n").join("\n     ");
const seconds = (ms) => (ms / 1000).toFixed(1);

function fail(counts, name, why) {
  counts.failed++;
  console.log(`FAIL ${name}\n     ${indent(why)}`);
}

async function runCase(browser, base, suite, [bare, fn], given, counts) {
  const name = caseName(suite, bare);
  const began = Date.now();
  let context;
  let page;
  try {
    context = await browser.newContext({
      viewport: { width: 1280, height: 820 },
      locale: "zh-CN",
      // Asked for brotli, the bridge's HTTP library compresses at its slowest setting: about a second
      // for each large script of every page load. Over loopback nothing needs compressing.
      extraHTTPHeaders: { "accept-encoding": "identity" },
      ...suite.context,
    });
    await context.addInitScript(shim);
    page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(String(e)));
    await fn(page, base, { context, artifacts, ...given });
    if (pageErrors.length) throw new Error("page errors: " + pageErrors.join("; "));
    counts.passed++;
    console.log(`ok   ${name} (${seconds(Date.now() - began)} s)`);
  } catch (e) {
    fail(counts, name, e?.message ?? e);
    await page?.screenshot({ path: join(artifacts, `failed-${counts.passed + counts.failed}.png`) }).catch(() => {});
  } finally {
    await context?.close().catch(() => {});
  }
}

async function withBridge(env, prepare, body) {
  const bridge = startBridge(bridgePath, prepare, env);
  try {
    return await body(`http://127.0.0.1:${await bridge.port}`);
  } finally {
    bridge.stop();
  }
}

// Runs the chosen cases of one suite. Whatever keeps a case from running (its bridge or its service
// did not start) fails that case and every later one of the suite.
async function runSuite(browser, sharedBase, suite, cases, counts) {
  let service = null;
  let given = {};
  let ran = 0;
  const one = async (base, c) => {
    await runCase(browser, base, suite, c, given, counts);
    ran++;
  };
  try {
    service = suite.start ? await suite.start(bridgePath) : null;
    given = service?.given ?? {};
    const env = { ...suite.env, ...service?.env };
    const prepare = suite.prepare ?? (() => {});
    const bridge = suite.bridge ?? "shared";
    if (bridge === "per-case") {
      for (const c of cases) await withBridge(env, prepare, (base) => one(base, c));
    } else if (bridge === "own") {
      await withBridge(env, prepare, async (base) => {
        for (const c of cases) await one(base, c);
      });
    } else {
      const base = await sharedBase();
      for (const c of cases) await one(base, c);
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
    cases: suite.cases.filter(([bare]) => caseName(suite, bare).includes(only)),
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
    let shared = null;
    // The shared bridge starts with the first suite that uses it.
    const sharedBase = async () => {
      shared ??= startBridge(bridgePath);
      return `http://127.0.0.1:${await shared.port}`;
    };
    let browser;
    try {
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
      for (const { suite, cases } of chosen) await runSuite(browser, sharedBase, suite, cases, counts);
    } catch (e) {
      console.log(`e2e: the browser did not start: ${e?.message ?? e}`);
    } finally {
      await browser?.close();
      shared?.stop();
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
