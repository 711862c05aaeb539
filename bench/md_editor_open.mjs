// Opening a 5 MB Markdown file in the editor screen, in Chromium against the headless bridge.
// Prints: time until the editor shows the file and takes input (goal under 1 s), time until the
// preview holds the whole document (goal under 2 s), and the on-screen latency of a keystroke
// (goal under 50 ms), as medians over the runs. Never fails on a figure.
//   node bench/md_editor_open.mjs BRIDGE [runs] [megabytes]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(join(root, "apps/web-spa/package.json"))("playwright-core");
const [bridgeBin, runsArg, mbArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 5);
const BYTES = Math.round(Number(mbArg ?? 5) * 1024 * 1024);

// Seeded generator so every run measures the same document.
let seed = 42;
const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
const pick = (a) => a[Math.floor(rnd() * a.length)];
const WORDS = ["关系", "客户", "项目", "会议", "跟进", "meeting", "follow-up", "notes", "合同", "design", "进度", "review"];

function makeDocument(bytes) {
  const parts = [];
  let size = 0;
  let n = 0;
  while (size < bytes) {
    n++;
    const block = [`## 第 ${n} 节 section ${n}`, ""];
    for (let p = 0; p < 3; p++) {
      const words = Array.from({ length: 20 + Math.floor(rnd() * 30) }, () => pick(WORDS));
      block.push(words.join(" ") + ` **${pick(WORDS)}** *${pick(WORDS)}* \`code${n}\` [link](https://example.com/${n})`, "");
    }
    block.push(`- ${pick(WORDS)}`, `- ${pick(WORDS)}`, "", "| a | b |", "| - | - |", `| ${n} | ${pick(WORDS)} |`, "");
    if (n % 5 === 0) block.push("```js", `const v${n} = ${n};`, "```", "");
    const text = block.join("\n") + "\n";
    size += Buffer.byteLength(text);
    parts.push(text);
  }
  return { text: parts.join("") + `# 结尾 END-${n}\n`, last: `结尾 END-${n}` };
}

function startBridge() {
  const dataDir = mkdtempSync(join(tmpdir(), "lumaret-bench-"));
  const child = spawn(bridgeBin, ["--data-dir", dataDir, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  const port = new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (b) => {
      out += b;
      const m = out.match(/^(\d+)\r?\n/);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (c) => reject(new Error("bridge exited " + c)));
  });
  return { port, stop: () => (child.kill("SIGTERM"), rmSync(dataDir, { recursive: true, force: true })) };
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

async function main() {
  if (!bridgeBin) {
    console.log("usage: node bench/md_editor_open.mjs BRIDGE [runs] [megabytes]");
    return;
  }
  const dir = mkdtempSync(join(tmpdir(), "lumaret-md-bench-"));
  const { text, last } = makeDocument(BYTES);
  const path = join(dir, "big.md");
  writeFileSync(path, text);
  const bridge = startBridge();
  const base = `http://127.0.0.1:${await bridge.port}`;
  const shim = (await import("node:fs")).readFileSync(join(root, "apps/web-spa/e2e/shellShim.js"), "utf8");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking"],
  });
  const editable = [];
  const preview = [];
  const keys = [];
  const scroll = [];
  try {
    for (let r = 0; r < RUNS; r++) {
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      await context.addInitScript(shim);
      const page = await context.newPage();
      // Warm the route's code once so the figures are about the file, as in the app, where the
      // bundle is served from memory.
      await page.goto(base + "/md-editor");
      await page.locator("main h1").waitFor();
      const t0 = Date.now();
      await page.evaluate((u) => history.pushState(null, "", u), `/md-editor?path=${encodeURIComponent(path)}`);
      await page.evaluate(() => dispatchEvent(new PopStateEvent("popstate")));
      await page.waitForFunction(() => {
        const c = document.querySelector(".md-editor .cm-content");
        return c && c.getAttribute("contenteditable") === "true" && c.textContent.includes("第 1 节");
      }, null, { timeout: 30000, polling: "raf" });
      editable.push(Date.now() - t0);
      // Rendered in full: every piece's HTML is made, and the end of the document shows once the
      // preview is scrolled there.
      await page.waitForFunction(() => document.querySelector(".md-view")?.dataset.ready === "true", null, {
        timeout: 60000,
        polling: 50,
      });
      await page.evaluate(() => {
        const p = document.querySelector(".md-screen__preview");
        p.scrollTop = p.scrollHeight;
      });
      await page.waitForFunction((l) => {
        const p = document.querySelector(".md-screen__preview");
        p.scrollTop = p.scrollHeight;
        return document.querySelector(".md-view")?.lastElementChild?.textContent.includes(l);
      }, last, { timeout: 60000, polling: "raf" });
      preview.push(Date.now() - t0);
      await page.locator(".md-editor .cm-content").click({ position: { x: 40, y: 10 } });
      for (let k = 0; k < 10; k++) {
        await page.evaluate(() => {
          const c = document.querySelector(".md-editor .cm-content");
          window.__keyAt = 0;
          window.__shownAt = 0;
          addEventListener("keydown", () => (window.__keyAt = performance.now()), { once: true, capture: true });
          new MutationObserver((_, o) => {
            o.disconnect();
            requestAnimationFrame(() => (window.__shownAt = performance.now()));
          }).observe(c, { childList: true, subtree: true, characterData: true });
        });
        await page.keyboard.press("x");
        await page.waitForFunction(() => window.__shownAt > 0, null, { polling: "raf" });
        keys.push(await page.evaluate(() => window.__shownAt - window.__keyAt));
      }
      const s0 = Date.now();
      await page.keyboard.press("Control+End");
      await page.waitForFunction((l) => [...document.querySelectorAll(".md-editor .cm-line")].some((e) => e.textContent.includes(l)), last, {
        polling: "raf",
      });
      scroll.push(Date.now() - s0);
      await context.close();
    }
  } finally {
    await browser.close();
    bridge.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  console.log(`document: ${(Buffer.byteLength(text) / 1048576).toFixed(2)} MiB, ${text.split("\n").length} lines, ${RUNS} runs`);
  console.log(`editable (median):        ${median(editable)} ms   goal < 1000 ms   all: ${editable.join(" ")}`);
  console.log(`full preview (median):    ${median(preview)} ms   goal < 2000 ms   all: ${preview.join(" ")}`);
  console.log(`keystroke shown (median): ${median(keys).toFixed(1)} ms   goal < 50 ms   max: ${Math.max(...keys).toFixed(1)}`);
  console.log(`jump to end (median):     ${median(scroll)} ms`);
}

main().catch((e) => {
  console.log("bench failed: " + (e?.message ?? e));
});
