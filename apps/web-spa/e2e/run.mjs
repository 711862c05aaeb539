// Browser tests of the front end against the headless bridge, in Debian's Chromium.
// Usage: node e2e/run.mjs --bridge PATH [--artifacts DIR]
// Ends with one line "N passed, N failed".
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { editorTests } from "./editorTests.mjs";
import { peopleTests } from "./people.mjs";
import { layoutTests } from "./layout.mjs";
import { startBridge } from "./bridge.mjs";
import { Skip, planningTests } from "./planning.mjs";
import { cloudTests, startFakeCloud } from "./cloud.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const bridgePath = opt("--bridge", process.env.LUMARET_BRIDGE);
const artifacts = resolve(opt("--artifacts", join(here, "..", "..", "..", "build", "artifacts")));
const shim = readFileSync(join(here, "shell-shim.js"), "utf8");

const SIDEBAR = [
  ["今天", "/today", "今天"],
  ["联系人", "/contacts", "联系人"],
  ["待办", "/actions", "待办"],
  ["日程", "/calendar", /^\d{4}年\d{1,2}月（本月）$|^日程$/],
  ["笔记", "/notes", "笔记"],
  ["项目", "/projects", "项目"],
  ["标签", "/tags", "标签"],
  ["归档", "/archive", "📦 已归档"],
  ["设置", "/settings", "设置"],
];

// Every routed address and the heading its screen shows.
const ROUTED = [
  ["/contacts/new", "新建联系人"],
  ["/events/new", "新建日程"],
  ["/events/e1", "日程详情"],
  ["/events/e1/edit", "编辑日程"],
  ["/actions/new", "新建待办"],
  ["/actions/a1", "待办详情"],
  ["/actions/a1/edit", "编辑待办"],
  ["/projects/new", "新建项目"],
  ["/projects/p1", "项目详情"],
  ["/projects/p1/edit", "编辑项目"],
  ["/tags/t1", "标签不存在"],
  ["/search", "搜索"],
  ["/notes/new", "新建笔记"],
  ["/notes/n1", "笔记详情"],
  ["/md-editor", "Markdown 编辑器"],
  ["/graph/contact/c1", "🕸️ (加载中) · 联系人关联图"],
];

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

async function heading(page) {
  const h = page.locator("main h1").first();
  // Screens load on demand; a busy machine can take a few seconds for the first one.
  await h.waitFor({ timeout: 15000 });
  return (await h.textContent())?.trim();
}

const tests = [
  ["opens on /today without an extra history entry", async (page, base) => {
    await page.goto(base + "/today");
    await heading(page);
    const before = await page.evaluate(() => history.length);
    await page.goto(base + "/");
    await page.waitForURL(base + "/today");
    expect((await heading(page)) === "今天", "today heading");
    const after = await page.evaluate(() => history.length);
    expect(after === before + 1, `one history entry for the load, got ${after - before}`);
  }],
  ["shows the local user's name", async (page, base) => {
    await page.goto(base + "/today");
    await page.locator(".sidebar .nav-user__name", { hasText: "本地用户" }).waitFor({ timeout: 5000 });
  }],
  ["side bar reaches every entry and highlights it", async (page, base) => {
    await page.goto(base + "/today");
    for (const [label, path, title] of SIDEBAR) {
      await page.locator(".sidebar .nav-item", { hasText: label }).click();
      await page.waitForURL(base + path);
      // Screens load on demand: the previous one stays until the next has arrived.
      const matches = (h) => (title instanceof RegExp ? title.test(h) : h === title);
      let h = await heading(page);
      for (let i = 0; i < 50 && !matches(h); i++) {
        await page.waitForTimeout(100);
        h = await heading(page);
      }
      expect(matches(h), `heading of ${path}: ${h}`);
      const active = await page.locator(".sidebar .nav-item.is-active").allTextContents();
      expect(active.length === 1 && active[0].includes(label), `active entry on ${path}: ${active}`);
    }
  }],
  ["every routed address opens its screen", async (page, base) => {
    for (const [path, title] of ROUTED) {
      await page.goto(base + path);
      expect((await heading(page)) === title, `heading of ${path}`);
    }
  }],
  ["an unknown path shows the not-found page", async (page, base) => {
    await page.goto(base + "/no/such/page");
    await page.getByRole("heading", { name: "页面不存在" }).waitFor();
    await page.getByRole("link", { name: "返回今日" }).click();
    await page.waitForURL(base + "/today");
  }],
  ["a collapsed side bar stays collapsed after a reload", async (page, base) => {
    await page.goto(base + "/today");
    await page.getByRole("button", { name: "收起菜单" }).click();
    await page.reload();
    await page.getByRole("button", { name: "展开菜单" }).waitFor();
    const width = await page.locator(".sidebar").evaluate((el) => el.getBoundingClientRect().width);
    expect(width === 64, `collapsed width ${width}`);
  }],
  ["wide layout: side bar, no bottom bar", async (page, base) => {
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.goto(base + "/today");
    await page.locator(".sidebar .nav-user__name", { hasText: "本地用户" }).waitFor();
    const sidebar = await page.locator(".sidebar").evaluate((el) => el.getBoundingClientRect().width);
    expect(sidebar === 240, `side bar width ${sidebar}`);
    expect(!(await page.getByRole("navigation", { name: "主导航" }).isVisible()), "bottom bar hidden");
    expect(!(await page.getByRole("button", { name: "打开菜单" }).isVisible()), "menu button hidden");
    await page.screenshot({ path: join(artifacts, "layout-wide-1280.png") });
  }],
  ["medium layout: menu button, drawer and floating search", async (page, base) => {
    await page.setViewportSize({ width: 800, height: 820 });
    await page.goto(base + "/today");
    // The page's load event comes before the application has drawn itself.
    await heading(page);
    expect(!(await page.locator(".sidebar").isVisible()), "side bar hidden");
    expect(!(await page.locator(".fab-search").isVisible()), "no floating search above 768 px");
    await page.setViewportSize({ width: 700, height: 820 });
    expect(await page.locator(".fab-search").isVisible(), "floating search at 700 px");
    expect(await page.getByRole("button", { name: "打开菜单" }).isVisible(), "menu button at 700 px");
    await page.setViewportSize({ width: 800, height: 820 });
    await page.getByRole("button", { name: "打开菜单" }).click();
    const drawer = page.locator(".drawer");
    await drawer.waitFor();
    const w = await drawer.evaluate((el) => el.getBoundingClientRect().width);
    expect(w === 280, `drawer width ${w}`);
    await page.screenshot({ path: join(artifacts, "layout-medium-800-drawer.png") });
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "打开菜单" }).click();
    await drawer.locator(".nav-item", { hasText: "标签" }).click();
    await page.waitForURL(base + "/tags");
    await drawer.waitFor({ state: "detached" });
  }],
  ["narrow layout: bottom tabs and the more-sheet", async (page, base) => {
    await page.setViewportSize({ width: 600, height: 820 });
    await page.goto(base + "/today");
    const nav = page.getByRole("navigation", { name: "主导航" });
    await nav.waitFor();
    const h = await nav.evaluate((el) => el.getBoundingClientRect().height);
    expect(h === 56, `bottom bar height ${h}`);
    expect(!(await page.locator(".sidebar").isVisible()), "side bar hidden");
    expect(!(await page.getByRole("button", { name: "打开菜单" }).isVisible()), "menu button hidden");
    await page.screenshot({ path: join(artifacts, "layout-narrow-600.png") });
    await nav.getByText("联系人").click();
    await page.waitForURL(base + "/contacts");
    await page.getByRole("button", { name: "打开更多" }).click();
    const sheet = page.getByRole("dialog", { name: "更多" });
    await sheet.waitFor();
    await page.screenshot({ path: join(artifacts, "layout-narrow-600-more.png") });
    await sheet.getByText("项目").click();
    await page.waitForURL(base + "/projects");
    await sheet.waitFor({ state: "detached" });
  }],
  ["keys open the search palette and toggle quick capture", async (page, base) => {
    await page.goto(base + "/today");
    await heading(page);
    await page.keyboard.press("/");
    await page.getByRole("dialog", { name: "搜索" }).waitFor();
    await page.keyboard.press("Escape");
    await page.keyboard.press("\\");
    await page.getByRole("dialog", { name: "快速记录" }).waitFor();
    // The dialog focuses its text area, where "\\" is typed; from outside a field it toggles.
    await page.waitForFunction(() => document.activeElement?.tagName === "TEXTAREA");
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("\\");
    await page.getByRole("dialog", { name: "快速记录" }).waitFor({ state: "detached" });
  }],
];


// Quick capture runs against a bridge of its own whose clock is pinned (Monday 2024-05-06, 14:35 in
// Shanghai), with the browser in the same zone, so the proposal's time is known.
const QUICK_NOW = "2024-05-06T06:35:00Z";
const QUICK_ZONE = "Asia/Shanghai";

async function backend(base, command, args) {
  const res = await fetch(`${base}/invoke/${command}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.text();
  return { ok: res.ok, status: res.status, body, json: res.ok ? JSON.parse(body) : null };
}

async function ensureContact(base, nickname) {
  const list = await backend(base, "list_contacts", { p: { user_id: "local-default", search: nickname, limit: 50 } });
  const found = list.json?.[0]?.find((c) => c.nickname === nickname);
  if (found) return found.id;
  const made = await backend(base, "create_contact", { input: { user_id: "local-default", nickname } });
  expect(made.ok, `create_contact: ${made.body}`);
  return made.json.id;
}

async function openQuick(page, base) {
  await page.goto(base + "/today");
  await heading(page);
  await page.keyboard.press("\\");
  const dialog = page.getByRole("dialog", { name: "快速记录" });
  await dialog.waitFor();
  const area = dialog.getByRole("textbox", { name: "快速记录内容" });
  await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "快速记录内容");
  // The contacts load once the local user is known; the proposal matches against them.
  await page.waitForTimeout(300);
  return { dialog, area };
}

// The page's command calls, over HTTP or over the bridge's WebSocket: sent(cmd) as each leaves the
// page, answered(cmd, body) for each that succeeded, with its JSON answer text.
function watchCalls(page, { sent = () => {}, answered = () => {} }) {
  const command = (url) => /\/invoke\/([^/]+)$/.exec(new URL(url).pathname)?.[1];
  page.on("request", (r) => {
    const cmd = command(r.url());
    if (cmd) sent(decodeURIComponent(cmd));
  });
  page.on("response", async (r) => {
    const cmd = command(r.url());
    if (!cmd || !r.ok()) return;
    try {
      answered(decodeURIComponent(cmd), await r.text());
    } catch {
      // the page went away first
    }
  });
  page.on("websocket", (ws) => {
    const byId = new Map();
    const parse = (payload) => {
      try {
        return JSON.parse(String(payload));
      } catch {
        return null;
      }
    };
    ws.on("framesent", ({ payload }) => {
      const m = parse(payload);
      if (typeof m?.cmd !== "string") return;
      byId.set(m.id, m.cmd);
      sent(m.cmd);
    });
    ws.on("framereceived", ({ payload }) => {
      const m = parse(payload);
      const cmd = byId.get(m?.id);
      if (cmd === undefined) return;
      byId.delete(m.id);
      if (m.ok) answered(cmd, m.body);
    });
  });
}

// Counts the create commands the page sends.
function watchCreates(page) {
  const sent = [];
  watchCalls(page, { sent: (cmd) => /^create_[a-z_]+$/.test(cmd) && sent.push(cmd) });
  return sent;
}

const quickTests = [
  ["quick capture: '\\' opens it focused and the proposal follows the typing", async (page, base) => {
    await ensureContact(base, "张三");
    const { dialog, area } = await openQuick(page, base);
    await area.pressSequentially("明天下午3点和张三开会", { delay: 20 });
    // Nothing before the pause in typing has passed.
    expect(!(await dialog.getByText(/置信度/).isVisible()), "no proposal while typing");
    await dialog.getByText("置信度 97%").waitFor({ timeout: 3000 });
    const kind = await dialog.getByRole("combobox", { name: /类型/ }).inputValue();
    expect(kind === "event", `kind ${kind}`);
    const time = await dialog.locator('input[type="datetime-local"]').inputValue();
    expect(time === "2024-05-07T15:00", `time ${time}`);
    const contact = await dialog.locator(".picker__input").inputValue();
    expect(contact === "张三", `contact ${contact}`);
    await dialog.locator(".quick-capture__summary", { hasText: "明天下午3点和张三开会" }).waitFor();
    await page.screenshot({ path: join(artifacts, "quick-capture-proposal.png") });
  }],
  ["quick capture: Enter files an event, read back with get_event", async (page, base) => {
    const probe = await backend(base, "create_event", {});
    if (probe.status === 404) throw new Skip(`the back end has no events yet (create_event: ${probe.body})`);
    const zhang = await ensureContact(base, "张三");
    const events = watchEventIds(page);
    const { dialog, area } = await openQuick(page, base);
    await area.fill("明天下午3点和张三开会");
    await dialog.getByText("置信度 97%").waitFor({ timeout: 3000 });
    await area.press("Enter");
    await dialog.getByText("已记录 ✓").waitFor();
    await dialog.waitFor({ state: "detached", timeout: 3000 });
    expect(events.length === 1, `one event filed, got ${events.length}`);
    const got = await backend(base, "get_event", { id: events[0] });
    expect(got.ok, `get_event: ${got.body}`);
    const e = got.json;
    expect(e.title === "明天下午3点和张三开会", `title ${e.title}`);
    expect(e.type === "其他", `type ${e.type}`);
    expect(Date.parse(e.start_at) === Date.parse("2024-05-07T07:00:00Z"), `start ${e.start_at}`);
    expect(e.contact_id === zhang, `contact ${e.contact_id}`);
  }],
  ["quick capture: switching the kind files an interaction", async (page, base) => {
    const zhang = await ensureContact(base, "张三");
    const sent = watchCreates(page);
    const { dialog, area } = await openQuick(page, base);
    await area.fill("明天和张三喝咖啡聊项目");
    await dialog.getByText(/置信度/).waitFor({ timeout: 3000 });
    await dialog.getByRole("combobox", { name: /类型/ }).selectOption("interaction");
    await area.press("Enter");
    await dialog.getByText("已记录 ✓").waitFor();
    await dialog.waitFor({ state: "detached", timeout: 3000 });
    expect(sent.join() === "create_interaction", `sent ${sent.join()}`);
    const list = await backend(base, "list_interactions", { user_id: "local-default", contact_id: zhang });
    expect(list.ok, `list_interactions: ${list.body}`);
    const hits = list.json.filter((i) => i.summary === "明天和张三喝咖啡聊项目");
    expect(hits.length === 1, `one interaction, got ${hits.length}`);
    // Tomorrow at the current hour, 14:00 in Shanghai.
    expect(Date.parse(hits[0].occurred_at) === Date.parse("2024-05-07T06:00:00Z"), `occurred ${hits[0].occurred_at}`);
    const again = await backend(base, "get_interaction", { id: hits[0].id });
    expect(again.ok && again.json.contact_id === zhang, `get_interaction: ${again.body}`);
  }],
  ["quick capture: closing without filing writes nothing", async (page, base) => {
    const before = await backend(base, "list_interactions", { user_id: "local-default" });
    const sent = watchCreates(page);
    const closers = [
      ["Escape", (p) => p.keyboard.press("Escape")],
      ["取消", (p, d) => d.getByRole("button", { name: "取消" }).click()],
      ["✕", (p, d) => d.getByRole("button", { name: "关闭" }).click()],
      ["the backdrop", (p) => p.mouse.click(8, 8)],
    ];
    for (const [name, close] of closers) {
      const { dialog, area } = await openQuick(page, base);
      await area.fill("今天和张三吃饭");
      await dialog.getByText(/置信度/).waitFor({ timeout: 3000 });
      await close(page, dialog);
      await dialog.waitFor({ state: "detached", timeout: 3000 }).catch(() => {
        throw new Error(`${name} did not close the dialog`);
      });
    }
    await page.waitForTimeout(300);
    const after = await backend(base, "list_interactions", { user_id: "local-default" });
    expect(sent.length === 0, `create commands sent: ${sent.join()}`);
    expect(after.json.length === before.json.length, `interactions ${before.json.length} -> ${after.json.length}`);
  }],
];


const U = "local-default";

async function createNote(base, title, body, links = []) {
  const made = await backend(base, "create_note", { input: { user_id: U, title, body, entity_links: links } });
  expect(made.ok, `create_note: ${made.body}`);
  return made.json.id;
}

async function probeCommand(base, command) {
  const r = await backend(base, command, {});
  return r.status !== 404;
}

// Typing in the note body waits for the autosave; Ctrl+S saves at once.
const noteTests = [
  ["notes: create, edit (autosave and Ctrl+S) and delete a note", async (page, base) => {
    await page.goto(base + "/notes/new");
    await page.getByRole("heading", { name: "新建笔记" }).waitFor();
    const title = page.getByRole("textbox", { name: "标题" });
    const body = page.getByRole("textbox", { name: "正文" });
    await body.pressSequentially("# 周会纪要", { delay: 15 });
    expect((await title.inputValue()) === "周会纪要", `title follows the heading: ${await title.inputValue()}`);
    await body.press("Enter");
    await body.pressSequentially("正文第一行", { delay: 5 });
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const id = new URL(page.url()).pathname.split("/").pop();
    let got = await backend(base, "get_note", { input: { user_id: U, id } });
    expect(got.json?.title === "周会纪要" && got.json.body.includes("正文第一行"), `saved: ${got.body}`);
    // Opening never saves: updated_at stays put.
    const openedAt = got.json.updated_at;
    await page.getByText("未修改").waitFor();
    await page.waitForTimeout(500);
    got = await backend(base, "get_note", { input: { user_id: U, id } });
    expect(got.json.updated_at === openedAt, "opening the note saved it");
    const t2 = page.getByRole("textbox", { name: "标题" });
    await t2.fill("周会纪要（改）");
    await page.getByText("已保存", { exact: true }).waitFor({ timeout: 6000 });
    got = await backend(base, "get_note", { input: { user_id: U, id } });
    expect(got.json.title === "周会纪要（改）", `autosaved title ${got.json.title}`);
    await page.getByRole("button", { name: "编辑", exact: true }).click();
    await page.getByRole("textbox", { name: "正文" }).fill("# 新标题\n\n==重点== [[contact:张三]] <script>window.__x=1</script>");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(async (nid) => {
      const r = await fetch("/invoke/get_note", { method: "POST", body: JSON.stringify({ input: { user_id: "local-default", id: nid } }) });
      return (await r.json())?.body?.startsWith("# 新标题");
    }, id, { timeout: 3000 });
    await page.getByRole("button", { name: "预览", exact: true }).click();
    const preview = page.locator(".note-preview");
    await preview.locator("mark", { hasText: "重点" }).waitFor();
    expect((await preview.locator("script").count()) === 0, "script element in the preview");
    expect(await page.evaluate(() => window.__x === undefined), "script ran");
    await preview.locator("a.wikilink").click();
    await page.waitForURL(base + "/contacts");
    await page.goBack();
    await page.getByRole("button", { name: "删除" }).waitFor();
    page.once("dialog", (d) => d.accept());
    await page.getByRole("button", { name: "删除" }).click();
    await page.waitForURL(base + "/notes");
    got = await backend(base, "get_note", { input: { user_id: U, id } });
    expect(got.ok && got.json === null, `deleted note still there: ${got.body}`);
  }],
  ["notes: the list groups and filters, a link query pre-links a contact, its backlink shows", async (page, base) => {
    const cid = await ensureContact(base, "李四");
    await createNote(base, "列表里的笔记", "**粗体**内容");
    await page.goto(base + "/notes");
    await page.getByRole("heading", { name: "今天" }).waitFor();
    await page.locator(".note-item", { hasText: "列表里的笔记" }).waitFor();
    await page.getByRole("textbox", { name: "筛选笔记" }).fill("粗体");
    await page.getByText(/^1 \/ \d+$/).waitFor();
    await page.getByRole("textbox", { name: "筛选笔记" }).fill("不存在的词zz");
    await page.getByText("没有匹配「不存在的词zz」的笔记。").waitFor();

    await page.goto(`${base}/notes/new?link_contact=${cid}`);
    await page.locator(".link-chip", { hasText: "联系人 · 李四" }).waitFor();
    await page.getByRole("button", { name: "+ 项目" }).click();
    await page.getByRole("textbox", { name: "标题" }).fill("提到李四");
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.waitForURL((u) => /\/notes\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const back = await backend(base, "list_note_backlinks", { input: { user_id: U, entity_type: "contact", entity_id: cid } });
    expect(back.json?.some((b) => b.note_title === "提到李四"), `backlinks: ${back.body}`);
    await page.getByRole("tab", { name: "详情" }).waitFor();
    await page.locator(".link-chip", { hasText: "李四" }).getByRole("button", { name: "移除关联" }).waitFor();

    await page.goto(`${base}/contacts/${cid}`);
    await heading(page);
    if (await page.getByText("此页面尚未完成").isVisible()) {
      throw new Skip("the contact screen is not built on this branch, so it cannot show its related notes");
    }
    await page.getByRole("region", { name: "相关笔记" }).getByText("提到李四").waitFor();
  }],
  ["notes: the filter looks only at the loaded notes and loads no further page", async (page, base) => {
    for (let i = 0; i < 60; i++) await createNote(base, `翻页笔记 ${i}`, "正文");
    const sent = [];
    watchCalls(page, { sent: (cmd) => sent.push(cmd) });
    await page.goto(base + "/notes");
    await page.locator(".note-item").first().waitFor();
    await page.getByRole("button", { name: "加载更多" }).waitFor();
    const loaded = await page.locator(".note-item").count();
    const before = sent.filter((c) => c === "list_notes").length;
    // Nothing matches: the list shrinks to nothing and the end of the list comes into view.
    await page.getByRole("textbox", { name: "筛选笔记" }).fill("不会匹配的词qq");
    await page.getByText("没有匹配「不会匹配的词qq」的笔记。").waitFor();
    await page.getByText(`0 / ${loaded}`).waitFor();
    await page.waitForTimeout(800);
    const after = sent.filter((c) => c === "list_notes").length;
    expect(after === before, `filtering sent list_notes ${after - before} times`);
    // Cleared, the list goes on loading as the user scrolls.
    await page.getByRole("textbox", { name: "筛选笔记" }).fill("");
    await page.locator(".note-item").nth(loaded - 1).scrollIntoViewIfNeeded();
    await page.waitForFunction((n) => document.querySelectorAll(".note-item").length > n, loaded, { timeout: 5000 });
  }],
  ["graph: a contact's and a note's graph show the right nodes and edges", async (page, base) => {
    const cid = await ensureContact(base, "王五");
    const inter = await backend(base, "create_interaction", {
      input: { user_id: U, contact_id: cid, summary: "喝咖啡", occurred_at: "2024-05-06T06:00:00.000Z" },
    });
    expect(inter.ok, `create_interaction: ${inter.body}`);
    const nid = await createNote(base, "王五的笔记", "", [{ entity_type: "contact", entity_id: cid }]);
    await page.goto(`${base}/graph/contact/${cid}`);
    await page.getByRole("heading", { name: "🕸️ 王五 · 联系人关联图" }).waitFor();
    await page.getByText("3 个节点 · 2 条边").waitFor();
    await page.locator(`.graph-node[data-kind="note"][data-id="${nid}"]`).waitFor();
    await page.locator(`.graph-node[data-kind="interaction"][data-id="${inter.json.id}"]`).waitFor();
    expect((await page.locator(".graph-edge").count()) === 2, "two edges");
    expect((await page.locator(".graph-center").getAttribute("data-id")) === cid, "contact in the middle");
    // A click drills into the note's graph on the same page and grows the trail.
    await page.locator(`.graph-node[data-kind="note"]`).click();
    await page.waitForURL(`${base}/graph/note/${nid}`);
    await page.getByRole("navigation", { name: "路径" }).getByRole("button", { name: /王五$/ }).waitFor();

    await page.goto(`${base}/notes/${nid}?tab=graph`);
    await page.locator(`.graph-node[data-kind="contact"][data-id="${cid}"]`).waitFor();
    expect((await page.locator(".graph-edge").count()) === 1, "one edge from the note");
    await page.getByText("超过 80 个节点的关联会被截断。", { exact: false }).waitFor();

    await page.goto(`${base}/graph/tag/x`);
    await page.getByRole("alert").filter({ hasText: "不支持的实体类型:tag。仅支持 contact, project, event, action, note, interaction。" }).waitFor();
  }],
  ["graph: quick-create a project, an event and an action from a contact's graph", async (page, base) => {
    for (const cmd of ["create_project", "create_event", "create_action"]) {
      if (!(await probeCommand(base, cmd))) throw new Skip(`the back end has no ${cmd} on this branch`);
    }
    const cid = await ensureContact(base, "赵六");
    await page.goto(`${base}/contacts/${cid}?tab=graph`);
    await heading(page);
    if (!(await page.getByRole("button", { name: "+ 新建" }).isVisible().catch(() => false))) {
      throw new Skip("the contact screen with its graph tab is not built on this branch");
    }
    for (const [kind, title] of [["项目", "图里的项目"], ["日程", "图里的日程"], ["待办", "图里的待办"]]) {
      await page.getByRole("button", { name: "+ 新建" }).click();
      const dialog = page.getByRole("dialog", { name: "关联到此联系人" });
      await dialog.getByRole("button", { name: new RegExp(kind) }).click();
      await page.getByRole("dialog", { name: `新建${kind}` }).getByRole("textbox", { name: "标题" }).fill(title);
      await page.getByRole("button", { name: "创建并关联" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await page.locator(".graph-node", { hasText: title }).waitFor();
    }
  }],
  ["search: the palette opens with '/', finds a record of each kind and opens it", async (page, base) => {
    const cid = await ensureContact(base, "搜索甲联系人");
    const inter = await backend(base, "create_interaction", {
      input: { user_id: U, contact_id: cid, summary: "搜索甲互动", occurred_at: "2024-05-06T06:00:00.000Z" },
    });
    const nid = await createNote(base, "搜索甲笔记", "正文");
    const kinds = [
      ["联系人", `/contacts/${cid}?from=/search`],
      ["互动", `/interactions/${inter.json.id}`],
      ["笔记", `/notes/${nid}?from=/search`],
    ];
    for (const [cmd, label, make] of [
      ["create_event", "日程", (b) => backend(b, "create_event", { input: { user_id: U, title: "搜索甲日程", type: "meeting", start_at: "2024-05-06T06:00:00.000Z" } })],
      ["create_action", "待办", (b) => backend(b, "create_action", { input: { user_id: U, title: "搜索甲待办", status: "open", priority: 2 } })],
      ["create_project", "项目", (b) => backend(b, "create_project", { input: { user_id: U, title: "搜索甲项目", template: "general" } })],
    ]) {
      if (!(await probeCommand(base, cmd))) continue;
      const r = await make(base);
      expect(r.ok, `${cmd}: ${r.body}`);
      kinds.push([label, `/${cmd.slice(7)}s/${r.json.id}?from=/search`]);
    }
    for (const [label, target] of kinds) {
      await page.goto(base + "/today");
      await heading(page);
      await page.keyboard.press("/");
      const dialog = page.getByRole("dialog", { name: "搜索" });
      await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("搜索甲");
      await dialog.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: new RegExp(label) }).click();
      await dialog.locator(".search-row").first().waitFor();
      expect((await dialog.locator(".search-row").count()) === 1, `one ${label} hit`);
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      await page.waitForURL(base + target);
    }
    await page.keyboard.press("/");
    const dialog = page.getByRole("dialog", { name: "搜索" });
    await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("   ");
    await dialog.getByText("想找什么？").waitFor();
    await dialog.getByRole("textbox", { name: "搜索关键词" }).fill("没有这个词qq");
    await dialog.getByText("未找到匹配的结果").waitFor();
  }],
  ["search: the screen searches, narrows by kind and links each section to its list", async (page, base) => {
    await ensureContact(base, "屏幕乙联系人");
    await createNote(base, "屏幕乙笔记", "");
    await page.goto(base + "/search");
    await page.getByText("想找什么？").waitFor();
    await page.getByRole("textbox", { name: "搜索关键词" }).fill("屏幕乙");
    await page.getByText("「屏幕乙」共 2 条结果").waitFor();
    await page.getByRole("region", { name: "联系人" }).waitFor();
    await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /笔记/ }).click();
    expect(!(await page.getByRole("region", { name: "联系人" }).isVisible()), "contacts hidden by the filter");
    await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /项目/ }).click();
    await page.getByText("「屏幕乙」共 2 条结果").waitFor();
    expect(!(await page.getByText("未找到匹配的结果").isVisible()), "no empty state while the total is above zero");
    await page.getByRole("group", { name: "筛选类型" }).getByRole("button", { name: /全部/ }).click();
    await page.getByRole("checkbox").uncheck();
    await page.getByRole("region", { name: "笔记" }).getByRole("link", { name: "全部 →" }).click();
    await page.waitForURL(base + "/notes");
  }],
];

// The ids of events the page creates, from the answers to create_event.
function watchEventIds(page) {
  const ids = [];
  watchCalls(page, {
    answered: (cmd, body) => {
      if (cmd !== "create_event") return;
      try {
        ids.push(JSON.parse(body).id);
      } catch {
        // not JSON: counted by the caller's check
      }
    },
  });
  return ids;
}

// Run against a bridge whose database file cannot be opened (a folder stands in its place).
const brokenDataTests = [
  ["a data file that cannot be opened shows the banner", async (page, base) => {
    await page.goto(base + "/today");
    await page.getByRole("alert").filter({ hasText: "无法打开数据文件" }).waitFor({ timeout: 5000 });
    await page.screenshot({ path: join(artifacts, "startup-fallback-banner.png") });
  }],
];

async function runSuite(browser, base, list, counts, { label = "", ...contextOptions } = {}) {
  for (const [bare, fn] of list) {
    const name = label ? `[${label}] ${bare}` : bare;
    const context = await browser.newContext({
      viewport: { width: 1280, height: 820 },
      locale: "zh-CN",
      ...contextOptions,
    });
    await context.addInitScript(shim);
    const page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (e) => pageErrors.push(String(e)));
    try {
      await fn(page, base, context);
      if (pageErrors.length) throw new Error("page errors: " + pageErrors.join("; "));
      counts.passed++;
      console.log(`ok   ${name}`);
    } catch (e) {
      if (e instanceof Skip) {
        console.log(`skip ${name}\n     ${e.message}`);
        continue;
      }
      counts.failed++;
      console.log(`FAIL ${name}\n     ${String(e?.message ?? e).split("\n").join("\n     ")}`);
      await page.screenshot({ path: join(artifacts, `failed-${counts.passed + counts.failed}.png`) }).catch(() => {});
    } finally {
      await context.close();
    }
  }
}

async function main() {
  if (!bridgePath) {
    console.log("e2e: no bridge given (--bridge or LUMARET_BRIDGE)");
    console.log("0 passed, 1 failed");
    process.exit(1);
  }
  mkdirSync(artifacts, { recursive: true });
  const bridge = startBridge(bridgePath);
  let browser;
  const counts = { passed: 0, failed: 0 };
  try {
    const port = await bridge.port;
    const base = `http://127.0.0.1:${port}`;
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
    // LUMARET_E2E_ONLY=text runs only the people, layout, editor and avatar cases whose name holds the text.
    const only = process.env.LUMARET_E2E_ONLY;
    if (!only) await runSuite(browser, base, tests, counts);
    if (!only) await runSuite(browser, base, noteTests, counts);
    const editor = editorTests({ backend, expect, Skip, artifacts, heading });
    await runSuite(browser, base, editor.filter((t) => !only || t[0].includes(only)), counts);
    if (!only) {
      const quick = startBridge(bridgePath, () => {}, { LUMARET_TEST_NOW: QUICK_NOW, TZ: QUICK_ZONE });
      try {
        await runSuite(browser, `http://127.0.0.1:${await quick.port}`, quickTests, counts, { timezoneId: QUICK_ZONE });
      } finally {
        quick.stop();
      }
    }
    for (const t of [...peopleTests, ...layoutTests]) {
      if (only && !t[0].includes(only)) continue;
      const fresh = startBridge(bridgePath);
      try {
        await runSuite(browser, `http://127.0.0.1:${await fresh.port}`, [t], counts);
      } finally {
        fresh.stop();
      }
    }
    // Days and times must come out the same east and west of UTC.
    for (const tz of only ? [] : ["Asia/Shanghai", "America/New_York"]) {
      await runSuite(browser, base, planningTests, counts, { timezoneId: tz, label: tz });
    }
    const cloudBin = join(dirname(bridgePath), "lumaret-fake-cloud");
    if (!only && existsSync(cloudBin)) {
      const cloud = startFakeCloud(cloudBin);
      const linked = startBridge(bridgePath, () => {}, {
        LUMARET_CLOUD_URL: `http://127.0.0.1:${await cloud.port}`,
        LUMARET_CLOUD_TIMEOUT_SECS: "10",
      });
      try {
        await runSuite(browser, `http://127.0.0.1:${await linked.port}`, cloudTests(cloud, artifacts), counts);
      } finally {
        linked.stop();
        cloud.stop();
      }
    } else if (!only) {
      console.log(`e2e: ${cloudBin} is not built; cloud tests not run`);
      counts.failed++;
    }
    const broken = startBridge(bridgePath, (dir) => mkdirSync(join(dir, "dev.db")));
    if (only) brokenDataTests.length = 0;
    try {
      await runSuite(browser, `http://127.0.0.1:${await broken.port}`, brokenDataTests, counts);
    } finally {
      broken.stop();
    }
  } catch (e) {
    console.log(`e2e: setup failed: ${e?.message ?? e}`);
    counts.failed++;
  } finally {
    await browser?.close();
    bridge.stop();
  }
  console.log(`${counts.passed} passed, ${counts.failed} failed`);
  process.exit(counts.failed ? 1 : 0);
}

main();
