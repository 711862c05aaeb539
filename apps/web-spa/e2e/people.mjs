// Browser cases of the people screens. Each case gets a fresh bridge (an empty database) so that
// counts and paging see only what the case created.
import { api, choose, expect } from "./support.mjs";

async function userId(base) {
  return (await api(base, "get_local_user")).id;
}

async function makeContact(base, input) {
  return api(base, "create_contact", { input: { user_id: await userId(base), ...input } });
}

/** Answers every native question with `answer` and records the questions and notices. */
function dialogs(page, answer = true) {
  const seen = [];
  const state = { answer, seen };
  page.on("dialog", async (d) => {
    seen.push(d.message());
    if (d.type() === "confirm" && !state.answer) await d.dismiss();
    else await d.accept();
  });
  return state;
}

/**
 * Whether the page shows a notice with this text within a few seconds (a notice may come after the
 * screen it follows), in the page itself and never as a dialog.
 */
async function shown(page, state, text, ms = 5000) {
  const notice = page.getByRole("region", { name: "通知" }).getByRole("status").filter({ hasText: text });
  try {
    await notice.first().waitFor({ timeout: ms });
  } catch {
    return false;
  }
  return !state.seen.includes(text);
}

async function rowNames(page) {
  return page.locator(".contact-rows .contact-row__name").allTextContents();
}

/** Clicks "加载更多" without scrolling (so the scroll sentinel stays out of view). */
async function clickMore(page) {
  await page.getByRole("button", { name: "加载更多" }).evaluate((el) => el.click(), undefined, { timeout: 2000 });
}

/** Loads pages until none is left (seen three times in a row), then answers the rows' link targets. */
async function pageToEnd(page) {
  let quiet = 0;
  for (let i = 0; i < 300 && quiet < 3; i++) {
    const state = await page.evaluate(() => {
      const more = document.querySelector(".list-main > button.btn--block");
      if (more && !more.disabled) more.click();
      return more ? "more" : "end";
    });
    quiet = state === "end" ? quiet + 1 : 0;
    await page.waitForTimeout(150);
  }
  return page.locator(".contact-rows .contact-row__link").evaluateAll((els) => els.map((e) => e.getAttribute("href")));
}

async function waitRows(page, n) {
  await page.waitForFunction((want) => document.querySelectorAll(".contact-rows .contact-row").length === want, n, { timeout: 5000 });
}

const peopleCases = [
  [
    "contact: create, edit and delete; a deleted contact's e-mail can be used again",
    async (page, base) => {
      const d = dialogs(page, false);
      await page.goto(base + "/contacts/new");
      await page.getByRole("heading", { name: "新建联系人" }).waitFor();
      const save = page.getByRole("button", { name: "保存" });
      expect(await save.isDisabled(), "save disabled while the nickname is empty");
      await page.getByPlaceholder("给他/她起个昵称").fill("  小李  ");
      await page.getByLabel("邮箱").fill("not-an-address");
      await save.click();
      await page.waitForTimeout(200);
      expect((await page.url()).endsWith("/contacts/new"), "a malformed e-mail is not sent");
      await page.getByLabel("邮箱").fill("li@example.com");
      await page.getByLabel("公司").fill("ACME");
      await page.getByLabel("高").check();
      await save.click();
      await page.waitForURL(/\/contacts\/[^/]+$/);
      await page.getByRole("heading", { name: /小李/ }).waitFor();
      expect((await page.locator(".page-header__title .badge").textContent()) === "高", "importance badge");
      await page.getByText("ACME").waitFor();

      await page.getByRole("link", { name: "编辑" }).click();
      await page.getByRole("heading", { name: "编辑联系人" }).waitFor();
      await page.getByLabel("公司").fill("Initech");
      await page.getByLabel("职位").fill("CTO");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/contacts");
      await page.locator(".contact-row", { hasText: "Initech" }).waitFor();

      await page.locator(".contact-row__link", { hasText: "小李" }).click();
      await page.getByRole("heading", { name: /小李/ }).waitFor();
      await page.getByText("CTO").waitFor();
      await page.getByRole("button", { name: "删除" }).click();
      await page.waitForTimeout(300);
      expect(d.seen.includes("确定要删除这个联系人吗？此操作不可恢复。"), `delete question: ${d.seen}`);
      expect(new URL(await page.url()).pathname.startsWith("/contacts/"), "answering no keeps the contact");
      await page.getByRole("heading", { name: /小李/ }).waitFor();
      d.answer = true;
      await page.getByRole("button", { name: "删除" }).click();
      await page.waitForURL(base + "/contacts");
      await page.getByText("还没有联系人").waitFor();

      // The same person again, same e-mail.
      await page.goto(base + "/contacts/new");
      await page.getByPlaceholder("给他/她起个昵称").fill("小李");
      await page.getByLabel("邮箱").fill("li@example.com");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(/\/contacts\/[^/]+$/);
      await page.getByText("li@example.com").waitFor();
      // A live holder of the address still refuses a second one, and the form says why.
      await page.goto(base + "/contacts/new");
      await page.getByPlaceholder("给他/她起个昵称").fill("另一个");
      await page.getByLabel("邮箱").fill("li@example.com");
      await page.getByRole("button", { name: "保存" }).click();
      await page.getByRole("alert").filter({ hasText: "保存失败" }).waitFor();
      expect((await page.url()).endsWith("/contacts/new"), "stays on the form after a failed save");
    },
  ],

  [
    "contact list: search, filters, the sorts and paging to the end; scroll kept on the way back",
    async (page, base) => {
      const tag = (await api(base, "list_tags", { user_id: await userId(base) })).find((t) => t.name === "同事");
      for (let i = 0; i < 45; i++) {
        await makeContact(base, {
          nickname: `人${String(i).padStart(2, "0")}`,
          company: i % 9 === 0 ? "蓝鲸科技" : null,
          importance: i % 5 === 0 ? "high" : i % 5 === 1 ? "medium" : null,
          tag_ids: i % 4 === 0 ? [tag.id] : null,
        });
      }
      await page.goto(base + "/contacts");
      await waitRows(page, 20);
      await page.getByText("20 个人").waitFor();
      await clickMore(page);
      await waitRows(page, 40);
      await page.getByText("40 个人").waitFor();
      await clickMore(page);
      await waitRows(page, 45);
      await page.getByText("45 个人").waitFor();
      expect(!(await page.getByRole("button", { name: "加载更多" }).isVisible()), "no further pages");

      for (const label of ["最近添加", "姓名 A-Z", "最近互动"]) {
        await page.getByRole("button", { name: label, exact: true }).click();
        await waitRows(page, 20);
        const hrefs = await pageToEnd(page);
        expect(hrefs.length === 45 && new Set(hrefs).size === 45, `${label}: ${hrefs.length} rows, ${new Set(hrefs).size} distinct`);
        if (label === "姓名 A-Z") {
          const names = await rowNames(page);
          expect(names[0] === "人00" && names[44] === "人44", `name order ${names[0]}..${names[44]}`);
        }
      }

      // Scroll position survives a visit to a contact.
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      const y = await page.evaluate(() => window.scrollY);
      expect(y > 300, `scrolled ${y}`);
      const last = page.locator(".contact-row__link").last();
      const lastName = await last.locator(".contact-row__name").textContent();
      await last.click();
      await page.getByRole("heading", { name: new RegExp(lastName) }).waitFor();
      await page.getByRole("link", { name: "← 联系人列表" }).click();
      await page.waitForURL(base + "/contacts");
      await waitRows(page, 45);
      const back = await page.evaluate(() => window.scrollY);
      expect(Math.abs(back - y) < 5, `scroll ${back} after return, was ${y}`);

      // Filters: importance and tag counts cover loaded rows; search waits for the typing to stop.
      await page.locator(".filter-row", { hasText: "高" }).click();
      await waitRows(page, 9);
      await page.getByRole("button", { name: "清除筛选" }).waitFor();
      await page.getByRole("button", { name: "清除筛选" }).click();
      await waitRows(page, 20);
      await page.locator(".filter-row", { hasText: "同事" }).click();
      await waitRows(page, 12);
      await page.getByRole("button", { name: "清除筛选" }).click();
      await waitRows(page, 20);
      await page.getByPlaceholder("姓名、公司…").pressSequentially("蓝鲸", { delay: 50 });
      await waitRows(page, 5);
      await page.getByPlaceholder("姓名、公司…").fill("没有这个人");
      await page.getByText("没有匹配的联系人").waitFor();
      await page.getByRole("button", { name: "清除筛选" }).click();
      await waitRows(page, 20);
      expect((await page.getByPlaceholder("姓名、公司…").inputValue()) === "", "search emptied");

      // Importance from the row: the list reloads with the new value.
      const row = page.locator(".contact-row").first();
      const nick = await row.locator(".contact-row__name").textContent();
      await row.getByTitle("切换重要度").click();
      await page.getByRole("menuitem", { name: /中/ }).click();
      await page.locator(".contact-row", { hasText: nick }).getByTitle("切换重要度").filter({ hasText: "中" }).waitFor();
    },
  ],

  [
    "contact detail: keep-in-touch, log an interaction and edit it",
    async (page, base) => {
      const c = await makeContact(base, { nickname: "老周", importance: "high", company: "周记", phone: "138" });
      await page.goto(base + `/contacts/${c.id}?from=/contacts`);
      await page.getByRole("heading", { name: /老周/ }).waitFor();
      await page.getByRole("region", { name: "相关日程" }).getByText("没有相关日程").waitFor();
      await page.getByRole("region", { name: "待办" }).getByText("没有相关待办").waitFor();
      await page.getByText("还没有互动记录").waitFor();
      const cadence = page.getByTitle("调整保持联系周期");
      expect((await cadence.textContent()) === "🔁 默认 · 每 1 个月", `cadence ${await cadence.textContent()}`);
      await cadence.click();
      await page.getByRole("menuitem", { name: "每 7 天" }).click();
      await page.getByTitle("调整保持联系周期").filter({ hasText: "自定义 · 每 7 天" }).waitFor();
      await page.locator(".countdown", { hasText: "6 天后提醒" }).waitFor();

      await choose(page, page.getByLabel("渠道"), "微信");
      const rec = page.getByRole("button", { name: "记录", exact: true });
      expect(await rec.isDisabled(), "record disabled while empty");
      await page.getByPlaceholder("+ 记一笔这次互动…").fill("  一起吃了午饭  ");
      await rec.click();
      const item = page.locator(".interaction-row", { hasText: "一起吃了午饭" });
      await item.waitFor();
      await item.locator(".badge", { hasText: "微信" }).waitFor();
      expect((await page.getByPlaceholder("+ 记一笔这次互动…").inputValue()) === "", "form emptied");

      await item.click();
      await page.getByRole("heading", { name: "💬 互动记录" }).waitFor();
      await page.getByRole("link", { name: "← 联系人" }).waitFor();
      await page.getByRole("link", { name: "👤 老周" }).waitFor();
      // Changing only the channel leaves the time as stored, seconds and all.
      const iid = new URL(await page.url()).pathname.split("/").pop();
      const logged = await api(base, "get_interaction", { id: iid });
      await page.getByRole("button", { name: "编辑" }).click();
      await choose(page, page.getByLabel("渠道"), "电话");
      await page.getByRole("button", { name: "保存" }).click();
      await page.getByRole("region", { name: "渠道" }).getByText("电话").waitFor();
      const edited = await api(base, "get_interaction", { id: iid });
      expect(
        edited.channel === "电话" && edited.occurred_at === logged.occurred_at,
        `after the edit: ${edited.occurred_at} ${edited.channel}, logged at ${logged.occurred_at}`,
      );
      await page.getByRole("button", { name: "编辑" }).click();
      await page.getByLabel("摘要").fill("一起吃了晚饭");
      await page.getByRole("button", { name: "保存" }).click();
      await page.getByRole("region", { name: "摘要" }).getByText("一起吃了晚饭").waitFor();
      page.on("dialog", (dl) => dl.accept());
      await page.getByRole("button", { name: "删除" }).click();
      await page.waitForURL(base + `/contacts/${c.id}`);
      await page.getByText("还没有互动记录").waitFor();
    },
  ],

  [
    "a contact that cannot be loaded shows the failure, not an endless wait",
    async (page, base) => {
      await page.goto(base + "/contacts/nobody/edit");
      await page.getByRole("alert").filter({ hasText: "加载联系人失败: " }).waitFor();
      await page.goto(base + "/contacts/nobody");
      await page.getByRole("alert").filter({ hasText: "加载联系人失败: " }).waitFor();
      await page.goto(base + "/interactions/nothing");
      await page.getByRole("alert").filter({ hasText: "加载互动失败: " }).waitFor();
    },
  ],

  [
    "tags: create, refuse a duplicate, pick on a contact, open and delete",
    async (page, base) => {
      const d = dialogs(page, true);
      await page.goto(base + "/tags");
      await page.getByRole("heading", { name: "标签" }).waitFor();
      await page.getByRole("button", { name: "+ 新建标签" }).first().click();
      await page.getByPlaceholder("例如：朋友、同事、投资人…").fill("  同事 ");
      await page.getByRole("button", { name: "创建" }).click();
      await page.getByRole("alert").filter({ hasText: "创建失败: " }).waitFor();
      await page.getByPlaceholder("例如：朋友、同事、投资人…").fill("投资人");
      await page.getByRole("button", { name: "创建" }).click();
      await page.getByRole("link", { name: "查看标签 投资人" }).waitFor();

      await page.goto(base + "/contacts/new");
      await page.getByPlaceholder("给他/她起个昵称").fill("钱多多");
      const field = page.getByPlaceholder("搜索或输入新标签…");
      await field.fill("投资");
      await page.getByRole("option", { name: /投资人/ }).click();
      await field.fill("天使");
      await page.getByRole("button", { name: "+ 新建「天使」" }).click();
      await page.getByRole("button", { name: "移除标签 天使" }).waitFor();
      await page.getByText("已选 2").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(/\/contacts\/[^/]+$/);
      await page.getByRole("link", { name: "投资人" }).click();
      await page.waitForURL(/\/tags\//);
      await page.getByText("1 个联系人").waitFor();
      await page.locator(".contact-row", { hasText: "钱多多" }).waitFor();

      await page.goto(base + "/tags");
      await page.locator(".tag-row", { hasText: "投资人" }).getByRole("button", { name: "删除" }).click();
      await page.getByRole("link", { name: "查看标签 投资人" }).waitFor({ state: "detached" });
      expect(d.seen.includes("确定要删除标签「投资人」吗？"), `question: ${d.seen}`);
    },
  ],

  [
    "stale lists: logging an interaction moves the contact up in 最近互动 at once",
    async (page, base) => {
      const older = await makeContact(base, { nickname: "老朋友" });
      await makeContact(base, { nickname: "新朋友" });
      await page.goto(base + "/contacts");
      await waitRows(page, 2);
      expect(JSON.stringify(await rowNames(page)) === JSON.stringify(["新朋友", "老朋友"]), `before: ${await rowNames(page)}`);
      await page.locator(".contact-row__link", { hasText: "老朋友" }).click();
      await page.waitForURL(`${base}/contacts/${older.id}?from=/contacts`);
      await page.getByPlaceholder("+ 记一笔这次互动…").fill("一起吃了午饭");
      await page.getByRole("button", { name: "记录", exact: true }).click();
      await page.locator(".related-list").getByText("一起吃了午饭").waitFor();
      // Back through the side bar: the list kept for the way back must not be the stale one.
      await page.locator(".sidebar").getByRole("link", { name: "联系人" }).click();
      await page.waitForURL(base + "/contacts");
      await page.waitForFunction(() => document.querySelector(".contact-rows .contact-row__name")?.textContent === "老朋友", null, {
        timeout: 5000,
      });
    },
  ],

  [
    "texts: a contact's done to-do shows its status label; key hints name \\",
    async (page, base) => {
      const c = await makeContact(base, { nickname: "待办人" });
      await api(base, "create_action", { input: { user_id: await userId(base), title: "已办的事", status: "done", contact_id: c.id } });
      await page.goto(`${base}/contacts/${c.id}`);
      const row = page.locator(".related-list li", { hasText: "已办的事" });
      await row.waitFor();
      const text = await row.textContent();
      expect(text.includes("已完成") && !/\bdone\b/.test(text), `to-do row: ${text}`);
      await page.goto(base + "/today");
      await page.getByText("在联系人/项目里点「+ 笔记」或 \\ 快速记录").waitFor();
      await page.keyboard.press("/");
      await page.getByRole("dialog", { name: "搜索" }).getByText("\\ 是快速记录，与此无关").waitFor();
    },
  ],

  [
    "quick contact form: the action form, the event participants and the project members",
    async (page, base) => {
      const uid = await userId(base);
      // The name typed in the picker's search box is the new contact's nickname at once.
      const quick = async (container, nickname) => {
        await container.getByRole("button", { name: "+ 新建联系人" }).click();
        const field = container.getByPlaceholder("昵称 *");
        const prefilled = await field.inputValue();
        expect(prefilled === nickname, `nickname field opened with ${JSON.stringify(prefilled)}`);
        await container.getByRole("button", { name: "保存" }).click();
      };
      const contactNamed = async (nickname) =>
        (await api(base, "list_contacts", { p: { user_id: uid, search: nickname, limit: 5 } }))[0].find((x) => x.nickname === nickname);

      // The action form: the new contact becomes the chosen one.
      await page.goto(base + "/actions/new");
      await page.getByPlaceholder("例：给张三发邮件确认下周三晚饭").fill("打电话");
      await page.getByPlaceholder("搜索联系人…").fill("新人甲");
      await quick(page.getByRole("listbox"), "新人甲");
      await page.getByRole("listbox").waitFor({ state: "detached" });
      expect((await page.getByPlaceholder("新人甲").inputValue()) === "新人甲", "the picker shows the new contact");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/actions");
      const jia = await contactNamed("新人甲");
      const actions = await api(base, "list_actions", { user_id: uid, archived: "false", limit: 10 });
      expect(actions.find((a) => a.title === "打电话")?.contact_id === jia.id, `action: ${JSON.stringify(actions)}`);

      // The event form's participants: the new contact joins them.
      await page.goto(base + "/events/new");
      await page.getByPlaceholder("例：跟张三晚饭").fill("见面");
      await page.getByLabel("开始时间 *").fill("2030-05-06T10:00");
      await page.getByRole("button", { name: "+ 添加参与者…" }).click();
      await page.locator(".popover").getByPlaceholder("搜索联系人…").fill(" 新人乙 ");
      await quick(page.locator(".popover"), "新人乙");
      await page.locator(".pl-chip", { hasText: "新人乙" }).waitFor();
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      const yi = await contactNamed("新人乙");
      const events = await api(base, "list_events", { user_id: uid, limit: 10 });
      expect(events.find((e) => e.title === "见面")?.contact_id === yi.id, `event: ${JSON.stringify(events)}`);

      // The project's member picker: the new contact joins with no role.
      const project = await api(base, "create_project", { input: { user_id: uid, title: "新项目", template: "general" } });
      await page.goto(`${base}/projects/${project.id}`);
      await page.getByRole("tab", { name: /^联系人/ }).click();
      await page.getByRole("button", { name: "+ 添加联系人" }).click();
      await page.getByPlaceholder("搜索联系人（昵称/姓名/公司）…").fill("新人丙");
      await quick(page.locator(".pl-card").filter({ has: page.getByPlaceholder("搜索联系人（昵称/姓名/公司）…") }), "新人丙");
      await page.getByRole("link", { name: /新人丙/ }).waitFor();
      const members = await api(base, "list_project_contacts", { project_id: project.id });
      const bing = await contactNamed("新人丙");
      const flat = JSON.stringify(members);
      expect(flat.includes(bing.id) && !/"role":"[^"]/.test(flat), `members: ${flat}`);
    },
  ],

  [
    "import: a CSV and a vCard file are previewed, then created",
    async (page, base) => {
      await makeContact(base, { nickname: "张三" });
      const d = dialogs(page, true);
      await page.goto(base + "/contacts");
      await page.getByText("1 个人").waitFor();
      const csv = '\uFEFF昵称,姓名,公司,邮箱\r\n张三,张三,"蓝鲸, 科技",z3@example.com\r\n阿明,李明,腾讯,\r\n';
      await page.getByTestId("contact-import-file").setInputFiles({ name: "people.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
      const preview = page.getByRole("region", { name: "导入预览" });
      await preview.getByRole("heading", { name: "导入预览 · people.csv · 2 个联系人" }).waitFor();
      await preview.locator("li", { hasText: "张三" }).getByText("已存在").waitFor();
      expect((await preview.locator(".badge--warn").count()) === 1, "only 张三 exists");
      await preview.getByRole("button", { name: "导入 2 个联系人" }).click();
      await page.getByText("3 个人").waitFor();
      expect(d.seen.includes("将导入 2 个联系人，是否继续？"), `question: ${d.seen}`);
      expect(await shown(page, d, "导入完成：成功 2 个联系人。"), `notice: ${d.seen}`);
      await page.locator(".contact-row", { hasText: "蓝鲸, 科技" }).waitFor();

      const vcf = [
        "BEGIN:VCARD",
        "VERSION:2.1",
        "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E7=8E=8B;=E4=BA=94;;;",
        "TEL;CELL:13900000000",
        "END:VCARD",
        "BEGIN:VCARD",
        "VERSION:3.0",
        "FN:Ada Lovelace",
        "N:Lovelace;Ada;;;",
        "item1.EMAIL;type=INTERNET:ada@example.com",
        "END:VCARD",
        "BEGIN:VCARD",
        "VERSION:4.0",
        "FN:Dup",
        "EMAIL:z3@example.com",
        "END:VCARD",
        "BEGIN:VCARD",
        "VERSION:3.0",
        "ORG:无名公司",
        "END:VCARD",
        "",
      ].join("\r\n");
      await page.getByTestId("contact-import-file").setInputFiles({ name: "PHONE.VCF", mimeType: "text/vcard", buffer: Buffer.from(vcf) });
      await preview.getByRole("heading", { name: "导入预览 · PHONE.VCF · 3 个联系人" }).waitFor();
      await preview.getByText("王五").waitFor();
      await preview.getByText("已跳过 1 张没有姓名的名片（无 N、FN）：无名公司").waitFor();
      await preview.getByRole("button", { name: "导入 3 个联系人" }).click();
      const failures = page.getByRole("status", { name: "导入失败" });
      // The clash is told in words that name who has the address, not in SQLite's.
      await failures.getByText("Dup: 邮箱“z3@example.com”已被联系人“张三”使用，请换一个邮箱").waitFor();
      expect(await shown(page, d, "导入完成：成功 2 / 失败 1。请检查控制台日志。"), `notice: ${d.seen}`);
      await page.locator(".contact-row", { hasText: "王五" }).waitFor();
      await page.locator(".contact-row", { hasText: "Ada Lovelace" }).waitFor();
      await page.getByText("5 个人").waitFor();

      // Answering no creates nothing.
      d.answer = false;
      await page
        .getByTestId("contact-import-file")
        .setInputFiles({ name: "again.csv", mimeType: "text/csv", buffer: Buffer.from("nick\nX\n") });
      await preview.getByRole("button", { name: "导入 1 个联系人" }).click();
      await page.waitForTimeout(300);
      expect((await api(base, "list_contacts", { p: { user_id: await userId(base), limit: 50 } }))[0].length === 5, "nothing created");
    },
  ],

  [
    "pickers: Enter in a picker or search box chooses or creates, and never submits the form around it",
    async (page, base) => {
      const uid = await userId(base);
      const project = await api(base, "create_project", { input: { user_id: uid, title: "回车项目", template: "general" } });
      await makeContact(base, { nickname: "回车人" });
      const stays = async (path) => {
        await page.waitForTimeout(300);
        const at = new URL(await page.url()).pathname;
        expect(at === path, `Enter left ${path} for ${at}`);
      };

      // The tag picker of a new contact: Enter makes a new tag, picks an existing one, and on an empty
      // field does nothing.
      await page.goto(base + "/contacts/new");
      await page.getByPlaceholder("给他/她起个昵称").fill("回车测试");
      const tags = page.getByPlaceholder("搜索或输入新标签…");
      await tags.fill("新标签甲");
      await tags.press("Enter");
      await page.getByRole("button", { name: "移除标签 新标签甲" }).waitFor();
      await tags.fill("朋友");
      await tags.press("Enter");
      await page.getByRole("button", { name: "移除标签 朋友" }).waitFor();
      expect((await tags.inputValue()) === "", "the field is emptied once the tag is chosen");
      await tags.press("Enter");
      await stays("/contacts/new");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(/\/contacts\/(?!new$)[^/]+$/);
      const cid = new URL(await page.url()).pathname.split("/").pop();

      // And on the edit form.
      await page.goto(`${base}/contacts/${cid}/edit`);
      await page.getByRole("heading", { name: "编辑联系人" }).waitFor();
      await tags.fill("新标签乙");
      await tags.press("Enter");
      await page.getByRole("button", { name: "移除标签 新标签乙" }).waitFor();
      await stays(`/contacts/${cid}/edit`);
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/contacts");
      const saved = await api(base, "get_contact", { id: cid });
      const names = saved.tags.map((t) => t.name).sort();
      expect(JSON.stringify(names) === JSON.stringify(["新标签乙", "新标签甲", "朋友"]), `tags ${names}`);

      // The action form's project and contact pickers.
      await page.goto(base + "/actions/new");
      await page.getByPlaceholder("例：给张三发邮件确认下周三晚饭").fill("回车待办");
      await page.getByPlaceholder("搜索项目…").fill("回车");
      await page.getByPlaceholder("搜索项目…").press("Enter");
      await page.locator(".picker__list").waitFor({ state: "detached" });
      await page.getByPlaceholder("搜索联系人…").fill("回车人");
      await page.getByPlaceholder("搜索联系人…").press("Enter");
      await page.locator(".picker__list").waitFor({ state: "detached" });
      await stays("/actions/new");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/actions");
      const actions = await api(base, "list_actions", { user_id: uid, archived: "false", limit: 10 });
      const made = actions.find((a) => a.title === "回车待办");
      expect(made?.project_id === project.id && made?.contact_id != null, `action: ${JSON.stringify(made)}`);

      // The event form's participant search and its own category.
      await page.goto(base + "/events/new");
      await page.getByPlaceholder("例：跟张三晚饭").fill("回车日程");
      await page.getByRole("button", { name: "+ 添加参与者…" }).click();
      await page.getByPlaceholder("搜索联系人…").fill("回车人");
      await page.getByPlaceholder("搜索联系人…").press("Enter");
      await page.keyboard.press("Escape");
      await page.getByTitle("切换分类").click();
      await page.getByRole("menuitem", { name: "＋ 自定义" }).click();
      await page.getByPlaceholder("输入名称，回车保存").fill("回车类");
      await page.getByPlaceholder("输入名称，回车保存").press("Enter");
      await page.getByTitle("切换分类").filter({ hasText: "回车类" }).waitFor();
      await stays("/events/new");
    },
  ],

  [
    "participant picker: its search box takes the keys when it opens above, and typing finds any contact",
    async (page, base) => {
      dialogs(page);
      // The oldest contact lies beyond the first page of contacts a form reads.
      await makeContact(base, { nickname: "老朋友甲" });
      for (let i = 0; i < 25; i++) await makeContact(base, { nickname: `新朋友${String(i).padStart(2, "0")}` });
      await page.setViewportSize({ width: 1024, height: 600 });
      await page.goto(base + "/events/new");
      await page.getByPlaceholder("例：跟张三晚饭").fill("老友聚会");
      const add = page.getByRole("button", { name: "+ 添加参与者…" });
      // At the bottom of the window, so the list opens above the button.
      await add.evaluate((b) => b.scrollIntoView({ block: "end" }));
      await add.click();
      const box = page.locator(".popover").getByPlaceholder("搜索联系人…");
      await box.waitFor();
      const panel = await page.locator(".popover").boundingBox();
      const button = await add.boundingBox();
      expect(panel.y + panel.height <= button.y + 1, `the list opened below: ${JSON.stringify({ panel, button })}`);
      const focused = await page.evaluate(() => document.activeElement?.getAttribute("placeholder"));
      expect(focused === "搜索联系人…", `the focus is on ${focused}`);

      await page.keyboard.type("老朋友");
      await page
        .locator(".popover")
        .getByRole("option", { name: /老朋友甲/ })
        .waitFor({ timeout: 5000 });
      await page.keyboard.press("Enter");
      await page.locator(".pl-multi .pl-chip", { hasText: "老朋友甲" }).waitFor();
      // Arrows move through the rows; Enter takes the one shown as chosen.
      await page.keyboard.type("新朋友");
      await page
        .locator(".popover")
        .getByRole("option", { name: /新朋友/ })
        .first()
        .waitFor({ timeout: 5000 });
      // The search among all contacts answers after a short pause in typing.
      await page.waitForTimeout(800);
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      const chosen = page.locator('.popover [role="option"][aria-selected="true"]');
      const third = (await chosen.textContent()).trim().split(" ")[0];
      const index = await chosen.evaluate((el) => [...el.parentElement.children].indexOf(el));
      expect(index === 2 && third.startsWith("新朋友"), `the arrows chose ${third} at row ${index}`);
      await page.keyboard.press("Enter");
      await page.locator(".pl-multi .pl-chip", { hasText: third }).waitFor();
      await page.keyboard.press("Escape");
      const chips = await page.locator(".pl-multi .pl-chip").allTextContents();
      expect(chips.length === 2, `participants chosen: ${chips.join(", ")}`);
      expect((await page.url()).endsWith("/events/new"), "Enter submitted the form");
    },
  ],

  [
    "import: the closing notice shows in the page, over no button, and the page stays usable",
    async (page, base) => {
      await makeContact(base, { nickname: "张三" });
      const d = dialogs(page, true);
      await page.goto(base + "/contacts");
      await page.getByText("1 个人").waitFor();
      const csv = "昵称\n甲一\n乙二\n丙三\n丁四\n";
      await page.getByTestId("contact-import-file").setInputFiles({ name: "four.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
      await page.getByRole("button", { name: "导入 4 个联系人" }).click();
      expect(await shown(page, d, "导入完成：成功 4 个联系人。"), `notice: ${d.seen}`);
      await page.getByText("5 个人").waitFor();
      // While it shows, the header's buttons are the topmost thing under their centres, and a click works.
      const header = page.locator(".page-header");
      const onTop = (role, name) =>
        header.getByRole(role, { name }).evaluate((b) => {
          const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit === b || b.contains(hit);
        });
      expect(await onTop("button", "导入 CSV / vCard"), "the notice covers 导入 CSV / vCard");
      expect(await onTop("link", "+ 新建联系人"), "the notice covers + 新建联系人");
      await header.getByRole("link", { name: "+ 新建联系人" }).click();
      await page.waitForURL(base + "/contacts/new");
      expect(!d.seen.includes("导入完成：成功 4 个联系人。"), `a dialog opened: ${d.seen}`);
    },
  ],

  [
    "edit forms empty fields: 不提醒 removes the event's reminder; a contact's company and tags are cleared",
    async (page, base) => {
      dialogs(page);
      const uid = await userId(base);
      const c = await makeContact(base, { nickname: "老周", company: "ACME", tag_ids: ["tag-seed-friend", "tag-seed-family"] });
      await page.goto(`${base}/contacts/${c.id}/edit`);
      await page.getByRole("heading", { name: "编辑联系人" }).waitFor();
      await page.getByLabel("公司").fill("");
      await page.getByRole("button", { name: "清空所有选中标签" }).click();
      await page.getByText("尚未选择标签").waitFor();
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/contacts");
      await page.reload();
      await page.locator(".contact-row", { hasText: "老周" }).waitFor();
      const stored = await api(base, "get_contact", { id: c.id });
      expect(stored.company == null && stored.tags.length === 0, `contact after the edit: ${JSON.stringify(stored)}`);
      await page.goto(`${base}/contacts/${c.id}/edit`);
      await page.getByRole("heading", { name: "编辑联系人" }).waitFor();
      expect((await page.getByLabel("公司").inputValue()) === "", "company field empty after a reload");
      await page.getByText("尚未选择标签").waitFor();

      const start = new Date(Date.now() + 2 * 86400000);
      start.setHours(10, 0, 0, 0);
      const e = await api(base, "create_event", {
        input: { user_id: uid, title: "周会", type: "会议", start_at: start.toISOString(), location: "会议室", reminder_lead_minutes: 15 },
      });
      expect((await api(base, "list_reminders", { user_id: uid, event_id: e.id })).length === 1, "the event starts with a reminder");
      await page.goto(`${base}/events/${e.id}/edit?from=/events/${e.id}`);
      await page.getByRole("heading", { name: "编辑日程" }).waitFor();
      await choose(page, page.getByLabel("提醒"), "不提醒");
      await page.getByLabel("地点").fill("");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(`${base}/events/${e.id}`);
      await page.reload();
      await page.getByRole("heading", { name: "📅 周会" }).waitFor();
      const lead = page.locator("dt", { hasText: "提前提醒" }).locator("xpath=following-sibling::dd[1]");
      expect((await lead.textContent()) === "—", `lead shown: ${await lead.textContent()}`);
      const place = page.locator("dt", { hasText: "地点" }).locator("xpath=following-sibling::dd[1]");
      expect((await place.textContent()) === "—", `location shown: ${await place.textContent()}`);
      const ev = await api(base, "get_event", { id: e.id });
      expect(ev.reminder_lead_minutes == null && ev.location == null, `event after the edit: ${JSON.stringify(ev)}`);
      const left = await api(base, "list_reminders", { user_id: uid, event_id: e.id, include_dismissed: true });
      expect(left.length === 0, `reminders left: ${JSON.stringify(left)}`);
    },
  ],
];

export const peopleSuite = { name: "people", bridge: "per-case", cases: peopleCases };
