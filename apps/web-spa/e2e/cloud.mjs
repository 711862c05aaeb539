// Browser tests of the cloud panel against a bridge pointed at the loopback cloud server.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { api } from "./people.mjs";

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

async function heading(page) {
  const h = page.locator("main h1").first();
  await h.waitFor({ timeout: 5000 });
  return (await h.textContent())?.trim();
}

// The loopback cloud server (tests/bridge/fake_cloud_main.cpp), built beside the bridge. It prints
// its port on the first line and takes one command a line on standard input, answering "ok".
export function startFakeCloud(bin) {
  const child = spawn(bin, [], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  const waiting = [];
  child.stdout.on("data", (buf) => {
    out += buf.toString();
    let i;
    while ((i = out.indexOf("\n")) >= 0) {
      const line = out.slice(0, i).trim();
      out = out.slice(i + 1);
      waiting.shift()?.(line);
    }
  });
  const read = () => new Promise((res) => waiting.push(res));
  const port = read().then(Number);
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

// Cloud tests share one bridge pointed at the loopback cloud, in the order listed.
export function cloudTests(cloud, artifacts) {
  return [
    ["settings: a wrong password, then login with the first pass's conflict alert", async (page, base) => {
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
      await panel.getByRole("alert").filter({ hasText: /^登录失败: .+/ }).waitFor({ timeout: 15000 });
      await password.fill("secret");
      await panel.getByRole("button", { name: "连接云账号" }).click();
      await panel.getByText("● 已连接").waitFor({ timeout: 15000 });
      await panel.locator("b", { hasText: "me@example.com" }).waitFor();
      await panel.getByText("上次拉取:").waitFor();
      for (let i = 0; i < 50 && dialogs.length === 0; i++) await page.waitForTimeout(100);
      expect(
        dialogs.length === 1 && dialogs[0] === "同步冲突：tag:tag-seed-friend — stale",
        "one conflict alert, got " + JSON.stringify(dialogs),
      );
      await page.screenshot({ path: join(artifacts, "settings-cloud-linked.png") });
    }],
    ["settings: sync now, a failed sync, full re-push, log out", async (page, base) => {
      page.on("dialog", (d) => void d.accept());
      await page.goto(base + "/settings");
      const panel = page.locator(".cloud-panel");
      await panel.getByText("● 已连接").waitFor({ timeout: 5000 });
      await panel.getByRole("button", { name: "🔄 立即同步" }).click();
      await panel.getByText(/^✓ 同步完成 — 推送 \d+ · 拉取 \d+ · 冲突 \d+$/).waitFor({ timeout: 15000 });
      await cloud.send("fail-sync cloud is down for maintenance");
      await panel.getByRole("button", { name: "🔄 立即同步" }).click();
      await panel.getByRole("alert").filter({ hasText: /^同步失败: .*cloud is down for maintenance/ }).waitFor({ timeout: 15000 });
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
    }],
  ];
}
