// Browser cases of the planning screens (actions, calendar, projects, archive, today, reminder
// toasts) on the run's shared bridge. Each case runs once per time zone given to the page.
import { choose, expect } from "./support.mjs";

/** Sends one command through the page's shell object. */
async function invoke(page, cmd, args = {}) {
  const r = await page.evaluate(
    async ([c, a]) => {
      try {
        return { ok: await window.__LUMARET__.invoke(c, a) };
      } catch (e) {
        return { err: e?.message ?? String(e) };
      }
    },
    [cmd, args],
  );
  if ("err" in r) throw new Error(`${cmd} failed: ${r.err}`);
  return r.ok;
}

async function userId(page) {
  const u = await invoke(page, "get_local_user");
  return u.id;
}

/** The page's local wall clock to the minute, "YYYY-MM-DDTHH:MM", as the date fields read it. */
async function localInput(page, msFromNow, hour = null, minute = 0) {
  return page.evaluate(
    ([d, h, m]) => {
      const t = new Date(Date.now() + d);
      if (h != null) t.setHours(h, m, 0, 0);
      const p = (n) => String(n).padStart(2, "0");
      return `${t.getFullYear()}-${p(t.getMonth() + 1)}-${p(t.getDate())}T${p(t.getHours())}:${p(t.getMinutes())}`;
    },
    [msFromNow, hour, minute],
  );
}

const localKeyOf = (page, iso) =>
  page.evaluate((v) => {
    const d = new Date(v);
    const p = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  }, iso);

async function openApp(page, base, path) {
  await page.goto(base + path);
  await page.locator("main h1").first().waitFor({ timeout: 5000 });
}

const acceptDialogs = (page) => page.on("dialog", (d) => void d.accept());

async function waitFor(fn, what, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** A short tag that keeps the records of one run apart from those of another time zone's run. */
const tag = () => Math.random().toString(36).slice(2, 6);

const planningCases = [
  [
    "actions: create, edit, complete and delete from the screens",
    async (page, base) => {
      acceptDialogs(page);
      await openApp(page, base, "/actions");
      const t = tag();
      await page.getByRole("link", { name: "+ 新建待办" }).first().click();
      await page.getByLabel("标题 *").fill(`给张三发邮件${t}`);
      await choose(page, page.getByLabel("优先级"), "高");
      const due = await localInput(page, 0, 18, 30);
      await page.getByLabel("截止时间").fill(due);
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/actions");
      const row = page.locator(".pl-row", { hasText: `给张三发邮件${t}` });
      await row.waitFor();
      const stored = (await invoke(page, "list_actions", { user_id: await userId(page), archived: "false" })).find(
        (a) => a.title === `给张三发邮件${t}`,
      );
      expect(stored.priority === 3, `priority ${stored.priority}`);
      expect(/Z$/.test(stored.due_at) && (await localKeyOf(page, stored.due_at)) === due.slice(0, 10), `due ${stored.due_at}`);
      expect((await row.textContent()).includes("今天 18:30"), "due label in local time");

      await row.hover();
      await row.getByTitle("编辑").click();
      await page.getByLabel("标题 *").fill(`确认${t}`);
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/actions");
      const edited = page.locator(".pl-row", { hasText: `确认${t}` });
      await edited.getByRole("checkbox", { name: "标记完成" }).click();
      await page.locator("section[aria-label='已完成'] .pl-row", { hasText: `确认${t}` }).waitFor();
      await waitFor(async () => {
        const done = await invoke(page, "get_action", { id: stored.id });
        return done.status === "done" && done.completed_at;
      }, "completed with a completion time");

      await edited.hover();
      await edited.getByTitle("删除").click();
      await edited.waitFor({ state: "detached" });
      // The row leaves before the answer; a deleted action reads as gone or as soft-deleted.
      await waitFor(
        () =>
          invoke(page, "get_action", { id: stored.id }).then(
            (a) => a == null || a.deleted_at,
            () => true,
          ),
        "deleted",
      );
    },
  ],

  [
    "actions: a pointer drag and the keyboard move a row between sections",
    async (page, base) => {
      await openApp(page, base, "/actions");
      const uid = await userId(page);
      const t = tag();
      const a = await invoke(page, "create_action", { input: { user_id: uid, title: `拖我去等待${t}`, status: "inbox" } });
      const b = await invoke(page, "create_action", { input: { user_id: uid, title: `键盘移动${t}`, status: "inbox" } });
      await page.reload();
      const row = page.getByTestId(`action-row-${a.id}`);
      await row.waitFor();
      const target = page.locator("section[aria-label='等待中']");
      const from = await row.locator(".pl-pill").boundingBox();
      const to = await target.boundingBox();
      await page.mouse.move(from.x - 40, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x - 30, from.y + 20, { steps: 4 });
      await page.mouse.move(to.x + 40, to.y + 15, { steps: 12 });
      await page.mouse.up();
      await page.locator("section[aria-label='等待中'] .pl-row", { hasText: `拖我去等待${t}` }).waitFor();
      // The board moves the row before the answer arrives; the stored status follows.
      await waitFor(async () => (await invoke(page, "get_action", { id: a.id })).status === "waiting", "dragged to waiting");

      await page.getByTestId(`action-row-${b.id}`).focus();
      // Each arrow waits for the lifted row to settle over its new section.
      for (const key of ["Space", "ArrowDown", "ArrowDown", "ArrowDown", "Space"]) {
        await page.keyboard.press(key);
        await page.waitForTimeout(250);
      }
      await waitFor(async () => (await invoke(page, "get_action", { id: b.id })).status === "done", "keyboard move to done");
      expect((await invoke(page, "get_action", { id: b.id })).completed_at, "done by keyboard stamps completion");
    },
  ],

  [
    "events: create, edit and delete; month and week views put them on local days",
    async (page, base) => {
      acceptDialogs(page);
      await openApp(page, base, "/calendar");
      await page.getByRole("link", { name: "+ 新建日程" }).first().click();
      const t = tag();
      await page.getByLabel("标题 *").fill(`深夜会议${t}`);
      // The end follows the start, earlier or later, until the person sets it.
      const endField = page.getByLabel("结束时间（默认 +1 小时）");
      await page.getByLabel("开始时间 *").fill(await localInput(page, 0, 9, 0));
      await page.getByLabel("开始时间 *").fill(await localInput(page, 0, 8, 0));
      expect((await endField.inputValue()).endsWith(" 09:00"), `end after an earlier start: ${await endField.inputValue()}`);
      await endField.fill(await localInput(page, 0, 12, 0));
      await page.getByLabel("开始时间 *").fill(await localInput(page, 0, 10, 0));
      expect((await endField.inputValue()).endsWith(" 12:00"), `an end the person set moved: ${await endField.inputValue()}`);
      const start = await localInput(page, 0, 23, 30);
      await page.getByLabel("开始时间 *").fill(start);
      const end = await endField.inputValue();
      expect(end.endsWith(" 00:30"), `end inferred ${end}`);
      await choose(page, page.getByLabel("提醒"), "提前 15 分钟");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      const day = start.slice(0, 10);
      await page.locator(`section[data-day='${day}'] .pl-row`, { hasText: `深夜会议${t}` }).waitFor();
      const ev = (await invoke(page, "list_events", { user_id: await userId(page), archived: "false" })).find(
        (e) => e.title === `深夜会议${t}`,
      );
      expect(/Z$/.test(ev.start_at) && ev.reminder_lead_minutes === 15, `stored ${JSON.stringify(ev)}`);

      await page.getByRole("button", { name: "周" }).click();
      await page.locator(`section.pl-week__day[data-day='${day}'] [data-event='${ev.id}']`).waitFor();
      await page.getByRole("button", { name: "月" }).click();

      await page.locator(`[data-event='${ev.id}']`).getByRole("button", { name: "编辑" }).click();
      await page.getByLabel("标题 *").fill(`深夜会议改${t}`);
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      await page.locator(`section[data-day='${day}'] .pl-row`, { hasText: `深夜会议改${t}` }).click();
      await page.getByRole("heading", { name: `📅 深夜会议改${t}` }).waitFor();
      await page.getByRole("button", { name: "删除" }).click();
      await page.waitForURL(base + "/calendar");
      await page.locator("main .pl-row", { hasText: `深夜会议改${t}` }).waitFor({ state: "detached" });
    },
  ],

  [
    "events: every chosen participant is kept, and removing a chip removes it",
    async (page, base) => {
      acceptDialogs(page);
      await openApp(page, base, "/calendar");
      const uid = await userId(page);
      const t = tag();
      const names = ["甲", "乙", "丙"].map((n) => `${n}${t}`);
      const ids = [];
      for (const nickname of names) ids.push((await invoke(page, "create_contact", { input: { user_id: uid, nickname } })).id);
      await page.reload();
      await page.getByRole("link", { name: "+ 新建日程" }).first().click();
      await page.getByLabel("标题 *").fill(`三人午饭${t}`);
      await page.getByLabel("开始时间 *").fill(await localInput(page, 86400000, 12, 0));
      await page.getByRole("button", { name: "+ 添加参与者…" }).click();
      for (const n of names) {
        await page.getByPlaceholder("搜索联系人…").fill(n);
        await page.locator(".pl-menu__item", { hasText: n }).click();
        await page.getByRole("button", { name: `移除 ${n}` }).waitFor();
      }
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      const ev = (await invoke(page, "list_events", { user_id: uid, archived: "false" })).find((e) => e.title === `三人午饭${t}`);
      const participants = async () =>
        (await invoke(page, "list_event_participants", { event_id: ev.id, user_id: uid })).map((l) => l.to_id).join(",");
      expect((await participants()) === ids.join(","), `participants after create: ${await participants()}`);
      expect(ev.contact_id === ids[0], `the first chosen is the event's contact: ${ev.contact_id}`);

      await page.goto(`${base}/events/${ev.id}/edit?from=/calendar`);
      await page.getByRole("button", { name: `移除 ${names[2]}` }).waitFor();
      await page.getByRole("button", { name: `移除 ${names[0]}` }).click();
      await page.getByRole("button", { name: `移除 ${names[0]}` }).waitFor({ state: "detached" });
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      await waitFor(async () => (await participants()) === ids.slice(1).join(","), "the removed chip's participant is gone");
      expect((await invoke(page, "get_event", { id: ev.id })).contact_id === ids[1], "the contact follows the first left");
    },
  ],

  [
    "events: editing an event stored without an end saves the end the form showed",
    async (page, base) => {
      acceptDialogs(page);
      await openApp(page, base, "/calendar");
      const uid = await userId(page);
      const t = tag();
      const start = await page.evaluate(() => {
        const d = new Date(Date.now() + 86400000);
        d.setHours(10, 0, 0, 0);
        return d.toISOString();
      });
      const ev = await invoke(page, "create_event", { input: { user_id: uid, title: `没有结束${t}`, type: "会面", start_at: start } });
      expect(ev.end_at == null, "stored without an end");
      await page.goto(`${base}/events/${ev.id}/edit?from=/calendar`);
      const endField = page.getByLabel("结束时间");
      await waitFor(async () => (await endField.inputValue()).endsWith(" 11:00"), "the form shows start plus one hour");
      await page.getByLabel("标题 *").fill(`有了结束${t}`);
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(base + "/calendar");
      const saved = await invoke(page, "get_event", { id: ev.id });
      const want = new Date(Date.parse(start) + 3600000).toISOString();
      expect(saved.title === `有了结束${t}` && saved.end_at === want, `saved ${saved.title} ${saved.end_at}, want ${want}`);
    },
  ],

  [
    "projects: a sales project with a start stage, advance and a member with a role",
    async (page, base) => {
      acceptDialogs(page);
      await openApp(page, base, "/projects");
      const uid = await userId(page);
      const t = tag();
      await invoke(page, "create_contact", { input: { user_id: uid, nickname: `王总${t}` } });
      await page.getByRole("link", { name: "+ 新建项目" }).first().click();
      await page.getByLabel("项目标题 *").fill(`年度大单${t}`);
      await choose(page, page.getByLabel("模板"), "销售管线");
      await choose(page, page.getByLabel("起始阶段"), "商机");
      await page.getByRole("button", { name: "保存" }).click();
      await page.getByRole("heading", { name: `年度大单${t}` }).waitFor();
      await page.locator(".pl-stage[aria-current='step']", { hasText: "商机" }).waitFor();
      await page.getByRole("button", { name: "推进到下一阶段：沟通" }).click();
      await page.locator(".pl-stage[aria-current='step']", { hasText: "沟通" }).waitFor();

      await page.getByRole("tab", { name: /联系人/ }).click();
      await page.getByRole("button", { name: "+ 添加联系人" }).click();
      const cand = page.locator(".pl-row", { hasText: `王总${t}` }).first();
      await cand.getByRole("button", { name: "决策人" }).click();
      await cand.getByRole("button", { name: "添加" }).click();
      await page.getByRole("button", { name: "决策人 ✎" }).waitFor();
      await page.getByRole("tab", { name: "联系人 1" }).waitFor();

      await page.getByRole("link", { name: "项目列表" }).or(page.locator(".pl-back")).first().click();
      await page.locator(".pl-project-card", { hasText: `年度大单${t}` }).waitFor();
    },
  ],

  [
    "archive: sweep, list and unarchive",
    async (page, base) => {
      await openApp(page, base, "/archive");
      const uid = await userId(page);
      const old = new Date(Date.now() - 3 * 86400000).toISOString();
      const t = tag();
      const a = await invoke(page, "create_action", { input: { user_id: uid, title: `早就做完了${t}`, status: "done" } });
      await invoke(page, "update_action", { input: { id: a.id, completed_at: old } });
      await page.reload();
      await page.getByRole("button", { name: "立即归档" }).click();
      await page
        .getByRole("status")
        .filter({ hasText: /✓ 已归档 \d+ 项/ })
        .waitFor();
      const row = page.locator("section[aria-label='待办'] .pl-row", { hasText: `早就做完了${t}` });
      await row.waitFor();
      expect(/归档于 \d{4}/.test(await row.textContent()), "archive time shown");
      await page.getByText(/共 \d+ 项 · 最近 30 天新增 \d+ 项/).waitFor();
      await row.getByRole("button", { name: "取消归档" }).click();
      await row.waitFor({ state: "detached" });
      expect((await invoke(page, "get_action", { id: a.id })).archived_at == null, "left the archive");
    },
  ],

  [
    "today: sections with real data, ticking records the completion time",
    async (page, base) => {
      await openApp(page, base, "/today");
      const uid = await userId(page);
      const soon = new Date(Date.now() + 2 * 3600000).toISOString();
      const t = tag();
      const a = await invoke(page, "create_action", {
        input: { user_id: uid, title: `今天要交的报告${t}`, status: "open", priority: 3, due_at: soon },
      });
      const tomorrow9 = await page.evaluate(() => {
        const t = new Date();
        t.setDate(t.getDate() + 1);
        t.setHours(9, 0, 0, 0);
        return t.toISOString();
      });
      await invoke(page, "create_event", { input: { user_id: uid, title: `明早碰头${t}`, type: "会面", start_at: tomorrow9 } });
      // A one-day cadence from now makes the contact due within the week.
      await invoke(page, "create_contact", { input: { user_id: uid, nickname: `老同学${t}`, keep_in_touch_cadence_days: 1 } });
      await page.reload();
      const todo = page.locator("section[aria-label='🎯 今日待办']");
      const item = todo.locator(".pl-row", { hasText: `今天要交的报告${t}` });
      await item.waitFor();
      await page
        .locator("section[aria-label='近期日程'] .pl-row", { hasText: `明早碰头${t}` })
        .getByText("明天 09:00")
        .waitFor();
      await page.locator("section[aria-label='📞 建议联系']").getByText(`老同学${t}`).waitFor();
      await item.getByRole("checkbox", { name: "标记完成" }).click();
      await item.waitFor({ state: "detached" });
      const done = await invoke(page, "get_action", { id: a.id });
      expect(done.status === "done" && done.completed_at, `ticked ${JSON.stringify(done)}`);
    },
  ],

  [
    "today: people due to be contacted are suggested beside 200 met more recently",
    async (page, base) => {
      await openApp(page, base, "/today");
      const uid = await userId(page);
      const t = tag();
      const due = [];
      for (const n of ["甲", "乙", "丙"]) {
        const c = await invoke(page, "create_contact", {
          input: { user_id: uid, nickname: `该联系${n}${t}`, keep_in_touch_cadence_days: 1 },
        });
        due.push(c);
      }
      // Met after them, and with no cadence: they crowd the most recently met without being due.
      for (let i = 0; i < 200; i++) await invoke(page, "create_contact", { input: { user_id: uid, nickname: `新认识${i}${t}` } });
      await page.reload();
      const section = page.locator("section[aria-label='📞 建议联系']");
      for (const c of due) await section.getByText(c.nickname).waitFor();
      // Deleted people are suggested no more (and leave the section to the other cases).
      for (const c of due) await invoke(page, "delete_contact", { id: c.id });
      await page.reload();
      await section.waitFor();
      await waitFor(async () => {
        const text = await section.textContent();
        return due.every((c) => !text.includes(c.nickname));
      }, "deleted people leave the suggestions");
    },
  ],

  [
    "a reminder due in a few seconds shows one toast, also with a second window",
    async (page, base, { context, window }) => {
      await openApp(page, base, "/today");
      // The desktop app has one window; a browser can open the app twice.
      const second = window ? null : await context.newPage();
      if (second) await openApp(second, base, "/today");
      const uid = await userId(page);
      const trigger = new Date(Date.now() + 3000).toISOString();
      await invoke(page, "create_reminder", { input: { user_id: uid, trigger_at: trigger, kind: "time" } });
      const toasts = () =>
        page
          .locator(".toast")
          .count()
          .then(async (n) => n + (second ? await second.locator(".toast").count() : 0));
      await waitFor(async () => (await toasts()) >= 1, "a toast", 10000);
      await new Promise((r) => setTimeout(r, 1500));
      expect((await toasts()) === 1, `toasts shown ${await toasts()}`);
      const shown = (await page.locator(".toast").count()) ? page : second;
      await shown.getByRole("button", { name: "关闭提醒" }).click();
      await shown.locator(".toast").waitFor({ state: "detached" });
      await shown.reload();
      await shown.locator("main h1").first().waitFor();
      await new Promise((r) => setTimeout(r, 1000));
      expect((await shown.locator(".toast").count()) === 0, "no toast after reload");
      await second?.close();
    },
  ],

  [
    "a reminder's toast names its event and covers no button of the page",
    async (page, base) => {
      await openApp(page, base, "/contacts");
      const uid = await userId(page);
      const start = new Date(Date.now() + 3600_000);
      start.setSeconds(0, 0);
      const ev = await invoke(page, "create_event", {
        input: { user_id: uid, title: "提醒周会", type: "会议", start_at: start.toISOString() },
      });
      const trigger = new Date(Date.now() + 2000).toISOString();
      await invoke(page, "create_reminder", { input: { user_id: uid, event_id: ev.id, trigger_at: trigger, kind: "time" } });
      const toast = page.locator(".toast", { hasText: "提醒周会" });
      await toast.waitFor({ timeout: 10000 });
      const text = await toast.textContent();
      const when = await page.evaluate((v) => {
        const d = new Date(v);
        const p = (n) => String(n).padStart(2, "0");
        return `${d.getFullYear()}/${p(d.getMonth() + 1)}/${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
      }, start.toISOString());
      expect(text.includes(`提醒周会 · ${when}`), `toast: ${text}`);
      const covered = await page.evaluate(() =>
        [...document.querySelectorAll("main button, main a.btn")]
          .filter((b) => b.checkVisibility() && !b.closest(".toast-region"))
          .filter((b) => {
            const r = b.getBoundingClientRect();
            if (r.top < 0 || r.bottom > innerHeight) return false;
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return !(hit === b || b.contains(hit));
          })
          .map((b) => b.textContent.trim()),
      );
      expect(covered.length === 0, `under the toast: ${covered.join(", ")}`);
      await page.getByRole("button", { name: "导入 CSV / vCard" }).waitFor();
    },
  ],
];

// Days and times must come out the same east and west of UTC.
export const planningSuites = ["Asia/Shanghai", "America/New_York"].map((zone) => ({
  name: `planning in ${zone}`,
  label: zone,
  context: { timezoneId: zone },
  cases: planningCases,
}));
