// Browser cases of the app's frame: the side bar and every routed address, the three layouts, the
// keys that open the search palette and quick capture, and the banner of a data file that cannot be
// opened.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { expect, heading } from "./support.mjs";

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

const frameCases = [
  [
    "opens on /today without an extra history entry",
    async (page, base) => {
      await page.goto(base + "/today");
      await heading(page);
      const before = await page.evaluate(() => history.length);
      await page.goto(base + "/");
      await page.waitForURL(base + "/today");
      expect((await heading(page)) === "今天", "today heading");
      const after = await page.evaluate(() => history.length);
      expect(after === before + 1, `one history entry for the load, got ${after - before}`);
    },
  ],
  [
    "shows the local user's name",
    async (page, base) => {
      await page.goto(base + "/today");
      await page.locator(".sidebar .nav-user__name", { hasText: "本地用户" }).waitFor();
    },
  ],
  [
    "side bar reaches every entry and highlights it",
    async (page, base) => {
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
    },
  ],
  [
    "every routed address opens its screen",
    async (page, base) => {
      for (const [path, title] of ROUTED) {
        await page.goto(base + path);
        expect((await heading(page)) === title, `heading of ${path}`);
      }
    },
  ],
  [
    "an unknown path shows the not-found page",
    async (page, base) => {
      await page.goto(base + "/no/such/page");
      await page.getByRole("heading", { name: "页面不存在" }).waitFor();
      await page.getByRole("link", { name: "返回今日" }).click();
      await page.waitForURL(base + "/today");
    },
  ],
  [
    "a collapsed side bar stays collapsed after a reload",
    async (page, base) => {
      await page.goto(base + "/today");
      await page.getByRole("button", { name: "收起菜单" }).click();
      await page.reload();
      await page.getByRole("button", { name: "展开菜单" }).waitFor();
      const width = await page.locator(".sidebar").evaluate((el) => el.getBoundingClientRect().width);
      expect(width === 64, `collapsed width ${width}`);
    },
  ],
  [
    "wide layout: side bar, no bottom bar",
    async (page, base, { artifacts }) => {
      await page.setViewportSize({ width: 1280, height: 820 });
      await page.goto(base + "/today");
      await page.locator(".sidebar .nav-user__name", { hasText: "本地用户" }).waitFor();
      const sidebar = await page.locator(".sidebar").evaluate((el) => el.getBoundingClientRect().width);
      expect(sidebar === 240, `side bar width ${sidebar}`);
      expect(!(await page.getByRole("navigation", { name: "主导航" }).isVisible()), "bottom bar hidden");
      expect(!(await page.getByRole("button", { name: "打开菜单" }).isVisible()), "menu button hidden");
      await page.screenshot({ path: join(artifacts, "layout-wide-1280.png") });
    },
  ],
  [
    "medium layout: menu button, drawer and floating search",
    async (page, base, { artifacts }) => {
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
    },
  ],
  [
    "narrow layout: bottom tabs and the more-sheet",
    async (page, base, { artifacts }) => {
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
    },
  ],
  [
    "keys open the search palette and toggle quick capture",
    async (page, base) => {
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
    },
  ],
];

const brokenDataCases = [
  [
    "a data file that cannot be opened shows the banner",
    async (page, base, { artifacts }) => {
      await page.goto(base + "/today");
      await page.getByRole("alert").filter({ hasText: "无法打开数据文件" }).waitFor({ timeout: 5000 });
      await page.screenshot({ path: join(artifacts, "startup-fallback-banner.png") });
    },
  ],
];

export const frameSuite = { name: "frame", cases: frameCases };

// A bridge of its own whose database file cannot be opened: a folder stands in its place.
export const brokenDataSuite = {
  name: "broken data file",
  bridge: "own",
  prepare: (dataDir) => mkdirSync(join(dataDir, "dev.db")),
  cases: brokenDataCases,
};
