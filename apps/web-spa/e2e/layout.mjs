// Browser tests of the layout: no control of any screen lies under the floating buttons (or
// anything else), at the smallest supported window and at a common one; dialogs, menus and pickers
// stand above the floating buttons with every button in reach; every control wears the app's style.
import { join } from "node:path";
import { api, expect, openCrop, U } from "./support.mjs";

/** One record of each kind, for the screens that edit one. */
async function records(base) {
  const c = await api(base, "create_contact", {
    input: { user_id: U, nickname: "布局测试", company: "某公司", email: "a@example.com", phone: "123" },
  });
  const soon = new Date(Date.now() + 86_400_000).toISOString();
  const e = await api(base, "create_event", {
    input: { user_id: U, title: "布局日程", type: "会议", start_at: soon, contact_id: c.id },
  });
  const a = await api(base, "create_action", { input: { user_id: U, title: "布局待办", contact_id: c.id } });
  const p = await api(base, "create_project", { input: { user_id: U, title: "布局项目", template: "general" } });
  const i = await api(base, "create_interaction", {
    input: { user_id: U, contact_id: c.id, summary: "布局互动", occurred_at: new Date().toISOString() },
  });
  const n = await api(base, "create_note", { input: { user_id: U, title: "布局笔记", body: "正文", entity_links: [] } });
  return { c: c.id, e: e.id, a: a.id, p: p.id, i: i.id, n: n.id };
}

/**
 * Every visible, enabled button of the page (or of the first element `within` selects), scrolled
 * into view as a person would reach it; answers those whose centre is covered by another element,
 * with what covers them.
 */
function coveredButtons(page, within = null) {
  return page.evaluate((within) => {
    const out = [];
    const name = (el) => (el.getAttribute("aria-label") || el.textContent || el.className || el.tagName).trim().slice(0, 40);
    const scope = within ? document.querySelector(within) : document;
    if (!scope) return [`nothing matches ${within}`];
    for (const b of scope.querySelectorAll("button:not([disabled]), input[type=submit]:not([disabled])")) {
      if (!b.checkVisibility({ visibilityProperty: true })) continue;
      b.scrollIntoView({ block: "nearest", inline: "nearest" });
      const r = b.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (hit && (hit === b || b.contains(hit))) continue;
      out.push(`${name(b)} at ${Math.round(x)},${Math.round(y)} under ${hit ? name(hit) : "nothing (off screen)"}`);
    }
    return out;
  }, within);
}

/** What lies on top at the centre of the floating quick-capture button: "fab" when it is the button. */
function overFab(page) {
  return page.evaluate(() => {
    const fab = document.querySelector(".fab-quick");
    const r = fab.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit === fab || fab.contains(hit) ? "fab" : hit?.className || hit?.tagName || "nothing";
  });
}

/**
 * The visible controls that still wear the browser's look: buttons with its raised grey border,
 * links in its blue (or visited purple), and text fields of one form in different sizes of type.
 */
function unstyledControls(page) {
  return page.evaluate(() => {
    const label = (el) => (el.getAttribute("aria-label") || el.textContent || el.tagName).trim().slice(0, 30);
    const out = [];
    for (const form of document.querySelectorAll("form")) {
      const fields = [
        ...form.querySelectorAll(
          "input:not([type]), input[type=text], input[type=email], input[type=tel], input[type=url], input[type=search]",
        ),
      ].filter((el) => el.checkVisibility({ visibilityProperty: true }));
      const sizes = new Set(fields.map((el) => getComputedStyle(el).fontSize));
      if (sizes.size > 1) {
        out.push(
          `text fields of one form in ${[...sizes].join(" and ")}: ${fields.map((el) => `${el.placeholder || label(el)} ${getComputedStyle(el).fontSize}`).join(", ")}`,
        );
      }
    }
    for (const b of document.querySelectorAll("button, input[type=button], input[type=submit], input[type=reset]")) {
      if (!b.checkVisibility({ visibilityProperty: true })) continue;
      const s = getComputedStyle(b);
      if (s.borderTopStyle === "outset" || s.borderTopStyle === "inset") out.push(`button ${label(b)}`);
    }
    for (const a of document.querySelectorAll("a[href]")) {
      if (!a.checkVisibility({ visibilityProperty: true })) continue;
      const c = getComputedStyle(a).color;
      if (c === "rgb(0, 0, 238)" || c === "rgb(85, 26, 139)") out.push(`link ${label(a)}`);
    }
    return out;
  });
}

// Every screen: its address, and what to do before looking (open a form, wait for it).
const SCREENS = [
  ["/today", async (page) => page.getByText("布局日程").first().waitFor()],
  ["/contacts/new", async (page) => page.getByPlaceholder("给他/她起个昵称").fill("某人")],
  ["/contacts/{c}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  [
    "/contacts/{c}",
    async (page) => {
      await page.getByPlaceholder("+ 记一笔这次互动…").fill("聊了几句");
      await page.getByText("布局互动").waitFor();
    },
  ],
  ["/contacts", async (page) => page.locator(".contact-row").first().waitFor()],
  ["/calendar", async (page) => page.getByRole("button", { name: "周", exact: true }).waitFor()],
  ["/events/new", async (page) => page.getByPlaceholder("例：跟张三晚饭").fill("某日程")],
  ["/events/{e}", async (page) => page.getByRole("button", { name: "删除" }).waitFor()],
  ["/events/{e}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/actions", async (page) => page.getByText("布局待办").first().waitFor()],
  ["/actions/new", async (page) => page.getByPlaceholder("例：给张三发邮件确认下周三晚饭").fill("某待办")],
  ["/actions/{a}", async (page) => page.getByRole("button", { name: "删除" }).waitFor()],
  ["/actions/{a}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/projects", async (page) => page.getByText("布局项目").first().waitFor()],
  ["/projects/new", async (page) => page.getByPlaceholder("给项目起个名字").fill("某项目")],
  ["/projects/{p}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  [
    "/projects/{p}",
    async (page) => {
      await page.getByRole("tab", { name: /^联系人/ }).click();
      await page.getByRole("button", { name: "+ 添加联系人" }).click();
      await page.getByText("布局测试").first().waitFor();
    },
  ],
  [
    "/interactions/{i}",
    async (page) => {
      await page.getByRole("button", { name: "编辑" }).click();
      await page.getByRole("button", { name: "保存" }).waitFor();
    },
  ],
  [
    "/tags",
    async (page) => {
      await page.getByRole("button", { name: "+ 新建标签" }).first().click();
      await page.getByPlaceholder("例如：朋友、同事、投资人…").fill("某标签");
    },
  ],
  ["/tags/tag-seed-friend", async (page) => page.locator("main h1").first().waitFor()],
  [
    "/search",
    async (page) => {
      await page.getByRole("textbox", { name: "搜索关键词" }).fill("布局");
      await page.getByText("布局笔记").first().waitFor();
    },
  ],
  ["/archive", async (page) => page.locator("main h1").first().waitFor()],
  ["/notes", async (page) => page.getByText("布局笔记").first().waitFor()],
  ["/notes/new", async (page) => page.getByRole("button", { name: "保存", exact: true }).waitFor()],
  ["/notes/{n}", async (page) => page.getByRole("button", { name: "删除" }).waitFor()],
  ["/md-editor", async (page) => page.getByRole("button", { name: "📂 打开 .md" }).waitFor()],
  ["/graph/contact/{c}", async (page) => page.locator("main h1").first().waitFor()],
  ["/settings", async (page) => page.getByRole("heading", { name: "设置" }).first().waitFor()],
];

async function openScreen(page, base, ids, pattern, ready) {
  const path = pattern.replace(/\{(\w)\}/g, (_, k) => ids[k]);
  await page.goto(base + path);
  await page.locator("main h1").first().waitFor({ timeout: 15000 });
  await ready(page);
}

const layoutCases = [
  [1024, 700],
  [1400, 900],
].map(([width, height]) => [
  `layout ${width}x${height}: no enabled button of any screen is covered`,
  async (page, base) => {
    await page.setViewportSize({ width, height });
    const ids = await records(base);
    const problems = [];
    for (const [pattern, ready] of SCREENS) {
      await openScreen(page, base, ids, pattern, ready);
      for (const p of await coveredButtons(page)) problems.push(`${pattern}: ${p}`);
    }
    expect(problems.length === 0, problems.join("\n"));
  },
]);

layoutCases.push(
  [
    "rows: Today and the week view draw rows as the other lists; delete shows on hover and focus",
    async (page, base) => {
      await page.setViewportSize({ width: 1400, height: 900 });
      await records(base);
      await page.goto(base + "/today");
      const row = page.locator("a.pl-row", { hasText: "布局日程" });
      await row.waitFor({ timeout: 15000 });
      const look = () =>
        row.evaluate((el) => {
          const s = getComputedStyle(el);
          return { line: s.textDecorationLine, color: s.color, text: getComputedStyle(document.body).color };
        });
      const plain = await look();
      expect(plain.line === "none" && plain.color === plain.text, `today row: ${JSON.stringify(plain)}`);

      await page.goto(base + "/calendar");
      await page.getByRole("button", { name: "周", exact: true }).click();
      const event = page.locator(".pl-week__event", { hasText: "布局日程" });
      await event.waitFor();
      const del = event.locator(".pl-hover");
      const shown = () => del.evaluate((el) => getComputedStyle(el).visibility);
      const link = await event.locator("a").evaluate((el) => getComputedStyle(el).textDecorationLine);
      expect(link === "none", `week link underline: ${link}`);
      expect((await shown()) === "hidden", "delete hidden at rest");
      await event.hover();
      expect((await shown()) === "visible", "delete shown on hover");
      await page.mouse.move(0, 0);
      await event.locator("a").focus();
      expect((await shown()) === "visible", "delete shown while the row holds the focus");
    },
  ],
  [
    "style: every button, link button and chip of every screen and overlay wears the app's style",
    async (page, base) => {
      await page.setViewportSize({ width: 1400, height: 900 });
      const ids = await records(base);
      const unstyled = [];
      const look = async (where) => {
        await page.waitForTimeout(200);
        for (const c of await unstyledControls(page)) unstyled.push(`${where}: ${c}`);
      };
      for (const [pattern, ready] of SCREENS) {
        await openScreen(page, base, ids, pattern, ready);
        await look(pattern);
      }
      // The overlays: quick capture with a proposal, the search palette with its filter chips, the
      // avatar crop dialog.
      await page.goto(base + "/today");
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      await page.keyboard.press("\\");
      await page.getByRole("textbox", { name: "快速记录内容" }).fill("明天和布局测试吃饭");
      await page.getByText(/置信度/).waitFor({ timeout: 5000 });
      await look("quick capture");
      await page.keyboard.press("Escape");
      await page.keyboard.press("/");
      await page.getByRole("textbox", { name: "搜索关键词" }).fill("布局");
      await page.getByRole("option").first().waitFor({ timeout: 5000 });
      await look("search palette");
      await page.keyboard.press("Escape");
      await openCrop(page, base, ids.c, 200, 120);
      await look("avatar crop dialog");
      expect(unstyled.length === 0, `controls in the browser's look:\n${unstyled.join("\n")}`);
    },
  ],
);

layoutCases.push(
  [
    "dialogs: opening quick capture closes the tag list of the contact form",
    async (page, base, run) => {
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.goto(base + "/contacts/new");
      await page.getByPlaceholder("给他/她起个昵称").fill("某人");
      await page.getByPlaceholder("搜索或输入新标签…").click();
      const tags = page.getByRole("listbox", { name: "标签" });
      await tags.waitFor({ timeout: 5000 });
      if (run.window) {
        // The global shortcut: the key reaches the app while the tag field holds the focus.
        await page.pressOnScreen("backslash");
      } else {
        // The browser has no global shortcut: the key, pressed outside a text field, opens it.
        await page.getByRole("link", { name: "取消" }).focus();
        await page.keyboard.press("\\");
      }
      await page.getByRole("dialog", { name: "快速记录" }).waitFor({ timeout: 5000 });
      await tags.waitFor({ state: "detached", timeout: 3000 });
      await page.screenshot({ path: join(run.artifacts, "quick-over-contact-form-1024.png") });
    },
  ],
  [
    "layout: Today's event titles, the tag statistics and the archive's empty lists read as written",
    async (page, base, { artifacts }) => {
      const ids = await records(base);
      await api(base, "update_event", { input: { id: ids.e, location: "国家会议中心二层东厅", project_id: ids.p } });
      const problems = [];
      for (const [width, height] of [
        [1024, 700],
        [560, 700],
      ]) {
        await page.setViewportSize({ width, height });
        await page.goto(base + "/today");
        const row = page.getByRole("region", { name: "近期日程" }).locator(".pl-row", { hasText: "布局日程" });
        await row.waitFor({ timeout: 15000 });
        // The title's text lies on one line when four characters fit the row.
        const lines = await row.locator(".pl-row__main").evaluate((el) => {
          const r = document.createRange();
          r.selectNodeContents(el);
          return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size;
        });
        if (lines !== 1) problems.push(`${width}px: the title 布局日程 is drawn on ${lines} lines`);
        await page.screenshot({ path: join(artifacts, `today-${width}.png`) });

        await page.goto(base + "/tags");
        await page.locator(".stats").waitFor({ timeout: 15000 });
        const divider = await page.locator(".stats hr").evaluate((el) => ({
          width: el.getBoundingClientRect().width,
          of: el.parentElement.getBoundingClientRect().width,
        }));
        if (divider.width < divider.of * 0.9) problems.push(`${width}px: the statistics divider is ${divider.width} of ${divider.of} px`);
        await page.screenshot({ path: join(artifacts, `tags-${width}.png`) });
      }
      // One finished event in the archive: the other kinds show their empty line.
      const past = new Date(Date.now() - 3 * 86_400_000).toISOString();
      await api(base, "create_event", { input: { user_id: U, title: "布局旧日程", type: "会议", start_at: past } });
      await api(base, "archive_sweep", { user_id: U });
      await page.goto(base + "/archive");
      await page
        .getByText(/^没有已归档的/)
        .first()
        .waitFor({ timeout: 15000 });
      const empties = await page.getByText(/^没有已归档的/).allTextContents();
      for (const t of empties) if (/\s/.test(t)) problems.push(`archive: "${t}"`);
      if (!empties.includes("没有已归档的项目")) problems.push(`archive empty texts: ${empties.join(" / ")}`);
      expect(problems.length === 0, problems.join("\n"));
    },
  ],
);

// Dialogs, menus and pickers stand above the floating buttons, and every button in them can be
// reached: in a window shorter than the crop dialog and in a narrow one with the bottom bar.
for (const [width, height] of [
  [1024, 600],
  [560, 700],
]) {
  layoutCases.push([
    `overlays ${width}x${height}: dialogs, menus and pickers stand above the floating button with every button in reach`,
    async (page, base) => {
      await page.setViewportSize({ width, height });
      const ids = await records(base);
      const problems = [];
      const check = async (what, within, modal) => {
        for (const p of await coveredButtons(page, within)) problems.push(`${what}: ${p}`);
        const top = await overFab(page);
        if (modal && top === "fab") problems.push(`${what}: the floating button lies on top of it`);
      };
      await openCrop(page, base, ids.c, 640, 480);
      await check("avatar crop dialog", '[role="dialog"][aria-label="调整头像"]', true);

      await page.goto(base + "/today");
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      await page.keyboard.press("\\");
      await page.getByRole("textbox", { name: "快速记录内容" }).fill("明天和布局测试吃饭");
      await page.getByText(/置信度/).waitFor({ timeout: 5000 });
      await check("quick capture", '[role="dialog"][aria-label="快速记录"]', true);
      await page.locator('[role="dialog"] .picker__input').focus();
      await page.locator(".picker__list").waitFor();
      await check("quick capture's contact picker", ".picker__list", true);

      await page.goto(base + "/events/new");
      await page.getByPlaceholder("例：跟张三晚饭").waitFor({ timeout: 15000 });
      await page.getByRole("button", { name: "+ 添加参与者…" }).click();
      await page.locator(".popover").waitFor();
      await check("participants menu", ".popover", false);
      await page.keyboard.press("Escape");
      await page.getByTitle("切换分类").click();
      await page.locator(".popover").waitFor();
      await check("category menu", ".popover", false);
      await page.keyboard.press("Escape");
      await page.getByPlaceholder("搜索项目…").focus();
      await page.locator(".picker__list").waitFor();
      await check("project picker", ".picker__list", false);
      expect(problems.length === 0, problems.join("\n"));
    },
  ]);
}

// A fresh bridge for every case: the screens see only the records the case made.
export const layoutSuite = { name: "layout", bridge: "per-case", cases: layoutCases };
