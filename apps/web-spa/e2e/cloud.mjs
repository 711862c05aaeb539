// Browser cases of the cloud panel and the card scanner, against a bridge of their own pointed at
// the loopback cloud server.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { api, expect, heading } from "./support.mjs";

// The loopback cloud server (tests/bridge/fake_cloud_main.cpp), built beside the bridge. It prints
// its port on the first line and takes one command a line on standard input, answering "ok".
export function startFakeCloud(bin) {
  const child = spawn(bin, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let log = "";
  let ended = null;
  const waiting = [];
  child.stdout.on("data", (buf) => {
    out += buf.toString();
    let i;
    while ((i = out.indexOf("\n")) >= 0) {
      const line = out.slice(0, i).trim();
      out = out.slice(i + 1);
      waiting.shift()?.resolve(line);
    }
  });
  child.stderr.on("data", (buf) => {
    log += buf.toString();
  });
  // A server that is gone answers nothing: whoever waits on it fails instead of hanging.
  child.on("exit", (code) => {
    ended = new Error(`the loopback cloud exited (${code}):\n${log}`);
    for (const w of waiting.splice(0)) w.reject(ended);
  });
  const read = () => new Promise((resolve, reject) => (ended ? reject(ended) : waiting.push({ resolve, reject })));
  const first = read();
  const port = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the loopback cloud did not report its port in 20 s:\n" + log)), 20000);
    first.then((line) => resolve(Number(line)), reject).finally(() => clearTimeout(timer));
  });
  return {
    port,
    async send(line) {
      const answer = read();
      child.stdin.write(line + "\n");
      await answer;
    },
    stop() {
      child.stdin.end();
      child.kill("SIGTERM");
    },
  };
}

const cloudCases = [
  [
    "settings: a wrong password, then login with the first pass's conflicts shown as a notice",
    async (page, base, { cloud, artifacts }) => {
      await cloud.send("conflict tag-seed-friend");
      const dialogs = [];
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        void d.accept();
      });
      await page.goto(base + "/settings");
      expect((await heading(page)) === "设置", "settings heading");
      const panel = page.locator(".cloud-panel");
      await panel.getByText("○ 未连接").waitFor({ timeout: 5000 });
      const email = panel.getByLabel("邮箱");
      const password = panel.getByLabel("密码");
      expect((await email.getAttribute("type")) === "email", "e-mail input type");
      expect((await password.getAttribute("type")) === "password", "password input type");
      await email.fill("  me@example.com ");
      await password.fill("wrong");
      await panel.getByRole("button", { name: "连接云账号" }).click();
      await panel
        .getByRole("alert")
        .filter({ hasText: /^登录失败: .+/ })
        .waitFor({ timeout: 15000 });
      await password.fill("secret");
      await panel.getByRole("button", { name: "连接云账号" }).click();
      await panel.getByText("● 已连接").waitFor({ timeout: 15000 });
      await panel.locator("b", { hasText: "me@example.com" }).waitFor();
      await panel.getByText("上次拉取:").waitFor();
      // The conflicts show as a notice in the page, which nothing waits for; no dialog opens.
      const notices = page.getByRole("region", { name: "通知" }).getByRole("status");
      await notices.filter({ hasText: "同步冲突：tag:tag-seed-friend — stale" }).waitFor({ timeout: 5000 });
      expect((await notices.count()) === 1, `notices: ${await notices.allTextContents()}`);
      expect(dialogs.length === 0, "a dialog opened: " + JSON.stringify(dialogs));
      await page.screenshot({ path: join(artifacts, "settings-cloud-linked.png") });
    },
  ],
  [
    "settings: sync now, a failed sync, full re-push, log out",
    async (page, base, { cloud }) => {
      // The case before leaves the link in place; a case run alone makes it first.
      if (!(await api(base, "cloud_status"))?.linked) {
        await api(base, "cloud_login", { server_url: cloud.url, email: "me@example.com", password: "secret" });
      }
      page.on("dialog", (d) => void d.accept());
      await page.goto(base + "/settings");
      const panel = page.locator(".cloud-panel");
      await panel.getByText("● 已连接").waitFor({ timeout: 5000 });
      await panel.getByRole("button", { name: "🔄 立即同步" }).click();
      await panel.getByText(/^✓ 同步完成 — 推送 \d+ · 拉取 \d+ · 冲突 \d+$/).waitFor({ timeout: 15000 });
      await cloud.send("fail-sync cloud is down for maintenance");
      await panel.getByRole("button", { name: "🔄 立即同步" }).click();
      await panel
        .getByRole("alert")
        .filter({ hasText: /^同步失败: .*cloud is down for maintenance/ })
        .waitFor({ timeout: 15000 });
      expect((await panel.getByText(/同步完成/).count()) === 0, "no result box after a failed sync");
      await cloud.send("ok-sync");
      await panel.getByRole("button", { name: "♻️ 全量重传" }).click();
      await panel.getByRole("button", { name: "♻️ 全量重传" }).waitFor({ timeout: 15000 });
      const status = await api(base, "cloud_status");
      expect(status?.linked === true, "still linked after the re-push");
      await panel.getByRole("button", { name: "断开连接" }).click();
      await panel.getByRole("button", { name: "连接云账号" }).waitFor({ timeout: 15000 });
      await panel.getByText("○ 未连接").waitFor();
      const after = await api(base, "cloud_status");
      expect(after?.linked === false && after?.user_email === null, "the link is gone");
    },
  ],
  [
    "new contact: a scanned card fills the form and the contact is saved",
    async (page, base, { cloud, artifacts }) => {
      const answer = {
        raw_text: "王五\n星河科技 产品经理\n138 0000 0000",
        lines: [{ text: "王五" }],
        fields: { name: "王五", company: "星河科技", title: "产品经理", email: null, phone: ["13800000000", "010-1234"], address: null },
        avg_confidence: 0.925,
        langs: "ch",
        langs_actual: ["ch", "en"],
      };
      await cloud.send("card " + JSON.stringify(answer));
      await page.goto(base + "/contacts/new");
      await page.getByRole("heading", { name: "新建联系人" }).waitFor();
      const file = page.locator(".card-scanner input[type=file]");
      // Over the limit: refused before anything is sent.
      await file.setInputFiles({ name: "huge.png", mimeType: "image/png", buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
      await page.getByRole("alert").filter({ hasText: "图片过大，请压缩到 10MB 以下" }).waitFor();
      await file.setInputFiles({ name: "card.png", mimeType: "image/png", buffer: Buffer.from(PNG_1X1, "base64") });
      await page.getByText("置信度 93% · ch+en").waitFor({ timeout: 15000 });
      await page.getByText("13800000000 / 010-1234").waitFor();
      await page.getByRole("button", { name: "应用到表单" }).click();
      expect((await page.getByLabel("姓名").inputValue()) === "王五", "name filled");
      expect((await page.getByLabel("公司").inputValue()) === "星河科技", "company filled");
      expect((await page.getByLabel("职位").inputValue()) === "产品经理", "title filled");
      expect((await page.getByLabel("电话").inputValue()) === "13800000000 / 010-1234", "phones joined");
      expect((await page.getByLabel("邮箱").inputValue()) === "", "an empty field leaves the form alone");
      expect((await page.getByPlaceholder("给他/她起个昵称").inputValue()) === "", "the nickname is never filled");
      await page.screenshot({ path: join(artifacts, "card-scanner-filled.png") });
      await page.getByPlaceholder("给他/她起个昵称").fill("老王");
      await page.getByRole("button", { name: "保存" }).click();
      await page.waitForURL(/\/contacts\/(?!new$)[^/]+$/);
      const id = decodeURIComponent(new URL(await page.url()).pathname.split("/").pop());
      const saved = await api(base, "get_contact", { id });
      expect(
        saved?.name === "王五" && saved?.company === "星河科技" && saved?.phone === "13800000000 / 010-1234",
        "saved contact: " + JSON.stringify(saved),
      );
    },
  ],
  [
    "edit contact: a rescanned card overwrites only the ticked fields of the form",
    async (page, base, { cloud }) => {
      const user = (await api(base, "get_local_user")).id;
      const c = await api(base, "create_contact", {
        input: { user_id: user, nickname: "小赵", name: "赵六", company: "旧公司", phone: "111" },
      });
      const answer = {
        raw_text: "赵小六",
        lines: [],
        fields: { name: "赵小六", company: "新公司", email: "zhao@example.com", phone: [] },
        avg_confidence: 0.8,
        langs: "ch",
        langs_actual: [],
      };
      await cloud.send("card " + JSON.stringify(answer));
      await page.goto(base + `/contacts/${encodeURIComponent(c.id)}/edit`);
      await page.getByRole("heading", { name: "编辑联系人" }).waitFor();
      await page.getByRole("button", { name: "📷 重新拍名片" }).click();
      const dialog = page.getByRole("dialog", { name: "重新拍名片" });
      await dialog.getByText("将覆盖「小赵」的部分字段。仅勾选的字段会被更新。").waitFor();
      await dialog
        .locator("input[type=file]")
        .setInputFiles({ name: "card.png", mimeType: "image/png", buffer: Buffer.from(PNG_1X1, "base64") });
      await dialog.getByRole("button", { name: "应用到表单" }).click({ timeout: 15000 });
      await dialog.getByText("已识别 3 个字段，勾选要覆盖的项目：").waitFor();
      await dialog.getByText("当前：旧公司").waitFor();
      await dialog.getByText("当前：（空）").waitFor();
      await dialog.getByRole("checkbox", { name: /公司/ }).uncheck();
      await dialog.getByRole("button", { name: "确认更新" }).click();
      await dialog.waitFor({ state: "detached" });
      expect((await page.getByLabel("姓名").inputValue()) === "赵小六", "name overwritten");
      expect((await page.getByLabel("公司").inputValue()) === "旧公司", "unticked company kept");
      expect((await page.getByLabel("邮箱").inputValue()) === "zhao@example.com", "e-mail overwritten");
      expect((await page.getByLabel("电话").inputValue()) === "111", "phone kept");
      const before = await api(base, "get_contact", { id: c.id });
      expect(before.name === "赵六", "nothing saved before the form's save");
    },
  ],
];

// A 1×1 transparent PNG.
const PNG_1X1 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

export const cloudSuite = {
  name: "cloud",
  bridge: "own",
  start: async (bridgeBin) => {
    const bin = join(dirname(bridgeBin), "lumaret-fake-cloud");
    if (!existsSync(bin)) throw new Error(`${bin} is not built`);
    const cloud = startFakeCloud(bin);
    try {
      cloud.url = `http://127.0.0.1:${await cloud.port}`;
      return { env: { LUMARET_CLOUD_URL: cloud.url, LUMARET_CLOUD_TIMEOUT_SECS: "10" }, given: { cloud }, stop: () => cloud.stop() };
    } catch (e) {
      cloud.stop();
      throw e;
    }
  },
  cases: cloudCases,
};
