// Browser tests of the layout: no control of a screen with a form lies under the floating buttons
// (or anything else), at the smallest supported window and at a common one.
import { api, expect, U } from "./support.mjs";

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
 * Every visible, enabled button of the page, scrolled into view as a person would reach it; answers
 * those whose centre is covered by another element, with what covers them.
 */
function coveredButtons(page) {
  return page.evaluate(() => {
    const out = [];
    const name = (el) => (el.getAttribute("aria-label") || el.textContent || el.className || el.tagName).trim().slice(0, 40);
    for (const b of document.querySelectorAll("button:not([disabled]), input[type=submit]:not([disabled])")) {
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
  });
}

// Each screen with a form: its address, and what to do before looking (open a form, wait for it).
const SCREENS = [
  ["/contacts/new", async (page) => page.getByPlaceholder("给他/她起个昵称").fill("某人")],
  ["/contacts/{c}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/contacts/{c}", async (page) => {
    await page.getByPlaceholder("+ 记一笔这次互动…").fill("聊了几句");
    await page.getByText("布局互动").waitFor();
  }],
  ["/contacts", async (page) => page.locator(".contact-row").first().waitFor()],
  ["/events/new", async (page) => page.getByPlaceholder("例：跟张三晚饭").fill("某日程")],
  ["/events/{e}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/actions/new", async (page) => page.getByPlaceholder("例：给张三发邮件确认下周三晚饭").fill("某待办")],
  ["/actions/{a}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/projects/new", async (page) => page.getByPlaceholder("给项目起个名字").fill("某项目")],
  ["/projects/{p}/edit", async (page) => page.getByRole("button", { name: "保存" }).waitFor()],
  ["/projects/{p}", async (page) => {
    await page.getByRole("tab", { name: /^联系人/ }).click();
    await page.getByRole("button", { name: "+ 添加联系人" }).click();
    await page.getByText("布局测试").first().waitFor();
  }],
  ["/interactions/{i}", async (page) => {
    await page.getByRole("button", { name: "编辑" }).click();
    await page.getByRole("button", { name: "保存" }).waitFor();
  }],
  ["/tags", async (page) => {
    await page.getByRole("button", { name: "+ 新建标签" }).first().click();
    await page.getByPlaceholder("例如：朋友、同事、投资人…").fill("某标签");
  }],
  ["/notes/new", async (page) => page.getByRole("button", { name: "保存", exact: true }).waitFor()],
  ["/notes/{n}", async (page) => page.getByRole("button", { name: "删除" }).waitFor()],
  ["/settings", async (page) => page.getByRole("heading", { name: "设置" }).first().waitFor()],
];

const layoutCases = [
  [1024, 700],
  [1400, 900],
].map(([width, height]) => [
  `layout ${width}x${height}: no enabled button of a screen with a form is covered`,
  async (page, base) => {
    await page.setViewportSize({ width, height });
    const ids = await records(base);
    const problems = [];
    for (const [pattern, ready] of SCREENS) {
      const path = pattern.replace(/\{(\w)\}/g, (_, k) => ids[k]);
      await page.goto(base + path);
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      await ready(page);
      for (const p of await coveredButtons(page)) problems.push(`${pattern}: ${p}`);
    }
    expect(problems.length === 0, problems.join("\n"));
  },
]);

layoutCases.push(
  ["rows: Today and the week view draw rows as the other lists; delete shows on hover and focus", async (page, base) => {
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
  }],
  ["notes: every button of the note screens and the Markdown editor wears the app's style", async (page, base) => {
    const { n } = await records(base);
    const unstyled = [];
    for (const path of ["/notes", "/notes/new", `/notes/${n}`, "/md-editor"]) {
      await page.goto(base + path);
      await page.locator("main h1").first().waitFor({ timeout: 15000 });
      await page.locator("main button").first().waitFor();
      await page.waitForTimeout(300);
      // The browser's own button is grey with an outset border; the app's buttons draw their own.
      const bare = await page.locator("main button").evaluateAll((bs) =>
        bs.filter((b) => getComputedStyle(b).borderTopStyle === "outset").map((b) => b.textContent.trim()),
      );
      for (const b of bare) unstyled.push(`${path}: ${b}`);
    }
    expect(unstyled.length === 0, `native buttons: ${unstyled.join(", ")}`);
  }],
);

// A fresh bridge for every case: the screens see only the records the case made.
export const layoutSuite = { name: "layout", bridge: "per-case", cases: layoutCases };
