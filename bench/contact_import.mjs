// Contact import: parsing an 8,000-contact vCard file (goal under 0.5 s) and importing it end to end
// through the headless bridge in Chromium, from choosing the file to the closing notice (goal under
// 5 s). The file is generated here from a fixed seed: vCard 2.1, 3.0 and 4.0 cards, folded lines,
// quoted-printable Chinese names, grouped properties. Prints figures; never fails on a time.
// The bridge's data folder is on /dev/shm unless --disk is given: each contact is created in a
// transaction of its own, and on a disk its commit waits for the disk (see the printed note).
//   node bench/contact_import.mjs [--bridge build/tests/bridge/lumaret-bridge] [--count 8000] [--parse-only] [--disk]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const spa = join(root, "apps", "web-spa");
const require = createRequire(join(spa, "package.json"));
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const COUNT = Number(opt("--count", "8000"));
const bridgePath = resolve(opt("--bridge", join(root, "build", "tests", "bridge", "lumaret-bridge")));

// A small seeded generator, so every run parses the same file.
let seed = 20240601;
const rand = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
const pick = (list) => list[Math.floor(rand() * list.length)];
const FAMILY = ["王", "李", "张", "刘", "陈", "杨", "黄", "赵", "周", "吴"];
const GIVEN = ["伟", "芳", "娜", "敏", "静", "磊", "洋", "勇", "艳", "杰"];
const qp = (s) => [...Buffer.from(s, "utf8")].map((b) => "=" + b.toString(16).toUpperCase().padStart(2, "0")).join("");

function card(i) {
  const v = i % 3;
  const fam = pick(FAMILY);
  const giv = pick(GIVEN) + pick(GIVEN);
  const tag = String(i).padStart(5, "0");
  const mail = `p${tag}@example.com`;
  if (v === 0) {
    return [
      "BEGIN:VCARD", "VERSION:2.1",
      `N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:${qp(fam)};${qp(giv + tag)};;;`,
      `FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:${qp(fam + giv + tag)}`,
      "TEL;HOME:010-5555" + tag, "TEL;CELL:139" + tag + "000", `EMAIL;INTERNET:${mail}`, "END:VCARD",
    ].join("\r\n");
  }
  if (v === 1) {
    return [
      "BEGIN:VCARD", "VERSION:3.0", `N:${fam};${giv}${tag};;;`, `FN:${fam}${giv}${tag}`,
      `ORG:蓝鲸科技\\, 北京;研发部`, `TITLE:工程师`,
      `item1.EMAIL;type=INTERNET;type=pref:${mail}`,
      `item2.ADR;type=HOME:;;中关村大街 ${i} 号;北京;;100080;中国`,
      "NOTE:a long note that a phone folds onto a second line because it runs past seventy-fi",
      " ve octets", "END:VCARD",
    ].join("\r\n");
  }
  return [
    "BEGIN:VCARD", "VERSION:4.0", `FN:Person ${tag}`, `N:Person;${tag};;;`,
    `TEL;VALUE=uri;TYPE="voice,cell":tel:+86-138-${tag}`, `EMAIL:${mail}`, `X-WECHAT:wx${tag}`, "END:VCARD",
  ].join("\r\n");
}

const text = Array.from({ length: COUNT }, (_, i) => card(i)).join("\r\n") + "\r\n";

// The parser is TypeScript: transpile it once, as the bundler would.
const ts = require("typescript");
const src = readFileSync(join(spa, "src", "lib", "people", "contactImport.ts"), "utf8");
const out = ts.transpileModule(src, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
const tmp = mkdtempSync(join(tmpdir(), "lumaret-bench-"));
const modFile = join(tmp, "contactImport.mjs");
writeFileSync(modFile, out.outputText);
const { parseVCard } = await import(pathToFileURL(modFile).href);

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const runs = [];
let parsed = [];
for (let r = 0; r < 5; r++) {
  const t0 = process.hrtime.bigint();
  parsed = parseVCard(text);
  runs.push(ms(t0));
}
runs.sort((a, b) => a - b);
console.log(`file: ${COUNT} cards, ${(text.length / 1024 / 1024).toFixed(2)} M characters`);
console.log(`parseVCard: median ${runs[2].toFixed(1)} ms, best ${runs[0].toFixed(1)} ms over 5 runs; ${parsed.length} contacts (goal under 500 ms)`);
if (parsed.length !== COUNT) console.log(`  warning: expected ${COUNT} contacts`);

if (!argv.includes("--parse-only")) {
  const pw = await import(pathToFileURL(require.resolve("playwright-core")).href);
  const chromium = pw.chromium ?? pw.default.chromium;
  const { startBridge } = await import(pathToFileURL(join(spa, "e2e", "bridge.mjs")).href);
  const shim = readFileSync(join(spa, "e2e", "shellShim.js"), "utf8");
  const onDisk = argv.includes("--disk");
  if (!onDisk) process.env.TMPDIR = "/dev/shm";
  const bridge = startBridge(bridgePath);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  try {
    const base = `http://127.0.0.1:${await bridge.port}`;
    const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, locale: "zh-CN" });
    await context.addInitScript(shim);
    const page = await context.newPage();
    let notice = null;
    const done = new Promise((resolveDone) => {
      page.on("dialog", async (d) => {
        await d.accept();
        if (d.type() === "alert") {
          notice = d.message();
          resolveDone();
        }
      });
    });
    await page.goto(base + "/contacts");
    await page.getByText("还没有联系人").waitFor({ timeout: 20000 });
    const t0 = process.hrtime.bigint();
    await page.getByTestId("contact-import-file").setInputFiles({ name: "phone.vcf", mimeType: "text/vcard", buffer: Buffer.from(text) });
    const button = page.getByRole("button", { name: `导入 ${COUNT} 个联系人` });
    await button.waitFor({ timeout: 60000 });
    const tPreview = ms(t0);
    await button.click();
    await done;
    const total = ms(t0);
    console.log(`data folder: ${onDisk ? "disk (" + tmpdir() + ")" : "/dev/shm"}`);
    console.log(`import through the bridge: preview after ${tPreview.toFixed(0)} ms, finished after ${total.toFixed(0)} ms (goal under 5000 ms)`);
    console.log(`  notice: ${notice}`);
  } finally {
    await browser.close();
    bridge.stop();
  }
}
rmSync(tmp, { recursive: true, force: true });
