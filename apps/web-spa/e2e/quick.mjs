// Browser cases of quick capture, against a bridge of its own whose clock is pinned (Monday
// 2024-05-06, 14:35 in Shanghai), with the browser in the same zone, so the proposal's time is known.
import { join } from "node:path";
import { backend, choose, ensureContact, expect, heading, watchCalls, watchCreates } from "./support.mjs";

const QUICK_NOW = "2024-05-06T06:35:00Z";
const QUICK_ZONE = "Asia/Shanghai";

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

const quickCases = [
  [
    "quick capture: '\\' opens it focused and the proposal follows the typing",
    async (page, base, { artifacts }) => {
      await ensureContact(base, "张三");
      const { dialog, area } = await openQuick(page, base);
      await area.pressSequentially("明天下午3点和张三开会", { delay: 20 });
      // Nothing before the pause in typing has passed.
      expect(!(await dialog.getByText(/置信度/).isVisible()), "no proposal while typing");
      await dialog.getByText("置信度 97%").waitFor({ timeout: 3000 });
      const kind = await dialog.getByRole("combobox", { name: /类型/ }).textContent();
      expect(kind.includes("📅 事件"), `kind ${kind}`);
      const time = await dialog.locator(".datetime-field__input").inputValue();
      expect(time === "2024-05-07 15:00", `time ${time}`);
      const contact = await dialog.locator(".picker__input").inputValue();
      expect(contact === "张三", `contact ${contact}`);
      await dialog.locator(".quick-capture__summary", { hasText: "明天下午3点和张三开会" }).waitFor();
      await page.screenshot({ path: join(artifacts, "quick-capture-proposal.png") });
    },
  ],
  [
    "quick capture: Enter files an event, read back with get_event",
    async (page, base) => {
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
    },
  ],
  [
    "quick capture: switching the kind files an interaction",
    async (page, base) => {
      const zhang = await ensureContact(base, "张三");
      const sent = watchCreates(page);
      const { dialog, area } = await openQuick(page, base);
      await area.fill("明天和张三喝咖啡聊项目");
      await dialog.getByText(/置信度/).waitFor({ timeout: 3000 });
      await choose(page, dialog.getByRole("combobox", { name: /类型/ }), "💬 互动");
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
    },
  ],
  [
    "quick capture: as a note it shows no time or contact, since a note keeps neither",
    async (page, base) => {
      await ensureContact(base, "张三");
      const sent = watchCreates(page);
      const { dialog, area } = await openQuick(page, base);
      await area.fill("明天下午3点和张三开会");
      await dialog.getByText(/置信度/).waitFor({ timeout: 3000 });
      const time = dialog.locator(".datetime-field__input");
      expect(await time.isVisible(), "the event's time is shown");
      await choose(page, dialog.getByRole("combobox", { name: /类型/ }), "📝 笔记");
      await dialog.getByText("对象").waitFor({ state: "hidden", timeout: 3000 });
      expect(!(await time.isVisible()), "a time field for a note");
      expect(!(await dialog.locator(".picker__input").isVisible()), "a contact picker for a note");
      await area.press("Enter");
      await dialog.getByText("已记录 ✓").waitFor();
      expect(sent.join() === "create_note", `sent ${sent.join()}`);
    },
  ],
  [
    "quick capture: closing without filing writes nothing",
    async (page, base) => {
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
    },
  ],
];

export const quickSuite = {
  name: "quick capture",
  bridge: "own",
  env: { LUMARET_TEST_NOW: QUICK_NOW, TZ: QUICK_ZONE },
  context: { timezoneId: QUICK_ZONE },
  cases: quickCases,
};
