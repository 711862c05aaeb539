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
 * into view as a person would reach it, and then once more scrolled to the bottom edge of what the
 * window shows (above the bottom bar), where the floating buttons are; answers those whose centre
 * is covered by another element there, with what covers them.
 */
function coveredButtons(page, within = null) {
  return page.evaluate((within) => {
    const out = [];
    const name = (el) => (el.getAttribute("aria-label") || el.textContent || el.className || el.tagName).trim().slice(0, 40);
    const scope = within ? document.querySelector(within) : document;
    if (!scope) return [`nothing matches ${within}`];
    const bar = document.querySelector(".bottom-nav");
    const shownBottom = () => (bar && bar.checkVisibility() ? bar.getBoundingClientRect().top : innerHeight);
    const look = (b, where) => {
      const r = b.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return;
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      if (hit && (hit === b || b.contains(hit))) return;
      out.push(`${name(b)} at ${Math.round(x)},${Math.round(y)} (${where}) under ${hit ? name(hit) : "nothing (off screen)"}`);
    };
    for (const b of scope.querySelectorAll("button:not([disabled]), input[type=submit]:not([disabled])")) {
      if (!b.checkVisibility({ visibilityProperty: true })) continue;
      b.scrollIntoView({ block: "nearest", inline: "nearest" });
      look(b, "reached");
      // Only the page scrolls that way; a button inside a dialog or a fixed bar stays where it is.
      if (within || b.closest(".bottom-nav, .sidebar, .drawer, .fab-quick, .fab-search")) continue;
      const before = scrollY;
      scrollBy(0, b.getBoundingClientRect().bottom - shownBottom());
      const r = b.getBoundingClientRect();
      if (scrollY !== before && r.top >= 0 && r.bottom <= shownBottom() + 1) look(b, "at the bottom edge");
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
 * links in its blue (or visited purple), drop-downs and date fields whose choices open in a window
 * of the toolkit, check boxes, radios and sliders in the toolkit's drawing, and text fields of one
 * form in different sizes of type.
 */
function unstyledControls(page) {
  return page.evaluate(() => {
    const label = (el) => (el.getAttribute("aria-label") || el.textContent || el.tagName).trim().slice(0, 30);
    const out = [];
    for (const el of document.querySelectorAll(
      "select, input[type=date], input[type=time], input[type=datetime-local], input[type=month], input[type=week]",
    )) {
      if (el.checkVisibility({ visibilityProperty: true })) out.push(`native ${el.localName}${el.type ? " " + el.type : ""} ${label(el)}`);
    }
    for (const el of document.querySelectorAll("input[type=checkbox], input[type=radio], input[type=range]")) {
      const s = getComputedStyle(el);
      const drawn = s.appearance || s.webkitAppearance;
      if (drawn !== "none") out.push(`${el.type} in the toolkit's look: ${label(el.closest("label") ?? el)}`);
    }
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

// The common desktop sizes, the medium layout with the floating search button beside the quick one,
// and the narrow layout with the bottom bar.
const layoutCases = [
  [1024, 700],
  [1400, 900],
  [700, 700],
  [600, 700],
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
      // A contact's graph tab: its type filter and its create button.
      await openScreen(page, base, ids, "/contacts/{c}", async (p) => p.getByRole("tab", { name: /关系图/ }).waitFor());
      await page.getByRole("tab", { name: /关系图/ }).click();
      await page.getByRole("group", { name: "筛选类型" }).waitFor();
      await look("/contacts/{c} 关系图");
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

/** In the app's window: the windows shown besides the main one; null in the browser, which has none. */
const otherWindows = (page) => (typeof page.otherWindows === "function" ? page.otherWindows() : null);

/**
 * A click as a person's: in the app's window through the X server, since the toolkit opens its own
 * popups only for such a click (a driver's click never would); in the browser, the browser's.
 */
const personClick = (page, target) => (typeof page.clickOnScreen === "function" ? page.clickOnScreen(target) : target.click());

/** The local calendar day of the page, "YYYY-MM-DD". */
const today = (page) =>
  page.evaluate(() => {
    const d = new Date();
    const p = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  });

// Every drop-down of the forms, by screen: its name and an option to pick.
const CHOICES = [
  ["/contacts/{c}", "渠道", "微信"],
  ["/events/new", "提醒", "提前 1 小时"],
  ["/actions/new", "状态", "🔨 进行中"],
  ["/actions/new", "优先级", "高"],
  ["/projects/new", "模板", "销售管线"],
  ["/projects/new", "起始阶段", "待收尾"],
  ["/projects/{p}/edit", "当前阶段", "进行中"],
];

layoutCases.push(
  [
    "controls: choices open in the page, no window of their own; date fields take typed digits and look empty when empty",
    async (page, base, { artifacts }) => {
      await page.setViewportSize({ width: 1024, height: 700 });
      const ids = await records(base);
      const problems = [];
      await page.goto(base + "/today");
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      const before = await otherWindows(page);
      const noWindow = async (what) => {
        const now = await otherWindows(page);
        if (now != null && now !== before) problems.push(`${what}: ${now - before} window(s) of the toolkit opened`);
      };
      for (const [pattern, name, option] of CHOICES) {
        await page.goto(base + pattern.replace(/\{(\w)\}/g, (_, k) => ids[k]));
        const field = page.getByRole("combobox", { name, exact: true });
        await personClick(page, field);
        const list = page.getByRole("listbox");
        await list.waitFor({ timeout: 5000 });
        await noWindow(`${pattern} ${name}`);
        await list.getByRole("option", { name: option, exact: true }).click();
        await list.waitFor({ state: "detached" });
        const shown = (await field.locator(".select__value").textContent()).trim();
        if (shown !== option) problems.push(`${pattern} ${name}: shows "${shown}" after picking "${option}"`);
      }

      // The keys of a drop-down: arrows move, Enter picks, Escape closes and keeps the choice.
      await page.goto(base + "/actions/new");
      const priority = page.getByRole("combobox", { name: "优先级", exact: true });
      await priority.focus();
      await page.keyboard.press("ArrowDown");
      await page.getByRole("listbox").waitFor();
      // From 无, the one chosen, three steps down is 高, the last; a fourth stays there.
      for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await page.getByRole("listbox").waitFor({ state: "detached" });
      const shownPriority = async () => (await priority.locator(".select__value").textContent()).trim();
      const byKeys = await shownPriority();
      if (byKeys !== "高") problems.push(`priority by the keys: ${byKeys}`);
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("Escape");
      await page.getByRole("listbox").waitFor({ state: "detached" });
      if ((await shownPriority()) !== "高") problems.push("Escape changed the priority");

      // An empty date field shows no date; its calendar opens in the page, Monday first.
      const due = page.getByRole("textbox", { name: /截止时间/ });
      await personClick(page, due);
      await noWindow("a click on 截止时间");
      const empty = await due.evaluate((el) => ({ value: el.value, hint: el.placeholder }));
      if (empty.value !== "" || /\d/.test(empty.hint)) problems.push(`empty due field shows ${JSON.stringify(empty)}`);
      await page.screenshot({ path: join(artifacts, "controls-action-form-1024.png") });
      await page.getByRole("button", { name: "选择日期" }).click();
      const calendar = page.getByRole("group", { name: "日历" });
      await calendar.waitFor({ timeout: 3000 });
      await noWindow("the calendar of 截止时间");
      const heads = await calendar.locator(".calendar__weekday").allTextContents();
      if (heads.join("") !== "一二三四五六日") problems.push(`calendar weekdays ${heads.join("")}`);
      await page.screenshot({ path: join(artifacts, "controls-calendar-1024.png") });
      await calendar.getByRole("button", { name: "今天" }).click();
      await calendar.waitFor({ state: "detached" });
      const picked = await due.inputValue();
      if (picked !== `${await today(page)} 09:00`) problems.push(`today picked from the calendar: "${picked}"`);

      // Digits typed into a date field land there, as digits typed into any field.
      await page.goto(base + "/events/new");
      await page.getByPlaceholder("例：跟张三晚饭").fill("键入的日程");
      const start = page.getByRole("textbox", { name: /开始时间/ });
      await personClick(page, start);
      await noWindow("a click on 开始时间");
      await page.keyboard.type("203005061000");
      const typed = await start.inputValue();
      if (typed !== "2030-05-06 10:00") problems.push(`typed start shows "${typed}"`);
      await page.screenshot({ path: join(artifacts, "controls-event-form-1024.png") });
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      const events = await api(base, "list_events", { user_id: U, archived: "false" });
      const ev = events.find((e) => e.title === "键入的日程");
      const local = ev && (await page.evaluate((iso) => new Date(iso).toString(), ev.start_at));
      if (!ev || !/May 06 2030 10:00:00/.test(local)) problems.push(`stored start ${ev?.start_at} (${local})`);

      // Quick capture's kind, inside its dialog: the list stands above the dialog.
      await page.goto(base + "/today");
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      await page.keyboard.press("\\");
      await page.getByRole("textbox", { name: "快速记录内容" }).fill("明天和布局测试吃饭");
      await page.getByText(/置信度/).waitFor({ timeout: 5000 });
      const kind = page.getByRole("dialog", { name: "快速记录" }).getByRole("combobox", { name: "类型" });
      await personClick(page, kind);
      await page.getByRole("listbox").waitFor();
      await noWindow("quick capture's kind");
      await page.screenshot({ path: join(artifacts, "controls-quick-kind-1024.png") });
      await page.getByRole("option", { name: "✅ 待办" }).click();
      if (!(await page.getByRole("dialog", { name: "快速记录" }).isVisible())) problems.push("picking a kind closed quick capture");
      if (!(await kind.textContent()).includes("待办")) problems.push(`quick capture kind: ${await kind.textContent()}`);
      expect(problems.length === 0, problems.join("\n"));
    },
  ],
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
