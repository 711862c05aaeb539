import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Providers } from "../../App";
import { DesktopAdapter, type ShellCalls } from "../../lib/adapter/desktop";
import { CloudSyncPanel } from "./CloudSyncPanel";
import { deferred } from "../../lib/deferred";

type Call = [string, Record<string, unknown>];

const LINKED = {
  linked: true,
  server_url: "https://cloud.lumaret.app",
  user_email: "me@example.com",
  last_pulled_revision: 12,
  last_pushed_revision: 7,
};
const UNLINKED = { linked: false, server_url: null, user_email: null, last_pulled_revision: 0, last_pushed_revision: 0 };

interface Opts {
  status?: () => unknown;
  handlers?: Record<string, (args: Record<string, unknown>) => unknown>;
  confirm?: boolean;
}

function setup(opts: Opts = {}) {
  const calls: Call[] = [];
  const confirms: string[] = [];
  const shell: ShellCalls & { confirm: (m: string) => Promise<boolean> } = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push([cmd, args]);
      if (cmd === "cloud_status") return (opts.status ?? (() => LINKED))();
      const h = opts.handlers?.[cmd];
      return h ? h(args) : null;
    }) as ShellCalls["invoke"],
    confirm: async (m: string) => {
      confirms.push(m);
      return opts.confirm ?? true;
    },
  };
  vi.stubGlobal("__LUMARET__", shell);
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <CloudSyncPanel />
    </Providers>,
  );
  const sent = (cmd: string) => calls.filter(([c]) => c === cmd);
  return { calls, confirms, sent };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("CloudSyncPanel login view", () => {
  it("sends the default address, the trimmed e-mail and the password as typed; the button waits for both", async () => {
    let linked = false;
    const { sent } = setup({
      status: () => (linked ? LINKED : UNLINKED),
      handlers: {
        cloud_login: () => {
          linked = true;
          return LINKED;
        },
      },
    });
    await screen.findByText("○ 未连接");
    const email = screen.getByLabelText("邮箱") as HTMLInputElement;
    const password = screen.getByLabelText("密码") as HTMLInputElement;
    expect(email.type).toBe("email");
    expect(password.type).toBe("password");
    const button = screen.getByRole("button", { name: "连接云账号" }) as HTMLButtonElement;
    for (const [e, p, enabled] of [
      ["", "", false],
      ["   ", "pw", false],
      ["a@b.c", "", false],
      [" a@b.c ", " p w ", true],
    ] as const) {
      fireEvent.change(email, { target: { value: e } });
      fireEvent.change(password, { target: { value: p } });
      expect(button.disabled, `${JSON.stringify(e)} / ${JSON.stringify(p)}`).toBe(!enabled);
    }
    fireEvent.click(button);
    await screen.findByText("● 已连接");
    expect(sent("cloud_login")).toEqual([["cloud_login", { server_url: "https://cloud.lumaret.app", email: "a@b.c", password: " p w " }]]);
    expect(screen.getByText("me@example.com").tagName).toBe("B");
  });

  it("shows a failed login's text and keeps the form usable", async () => {
    setup({
      status: () => UNLINKED,
      handlers: {
        cloud_login: () => {
          throw "login failed: 401 bad credentials";
        },
      },
    });
    await screen.findByText("○ 未连接");
    fireEvent.change(screen.getByLabelText("邮箱"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByLabelText("密码"), { target: { value: "wrong" } });
    fireEvent.click(screen.getByRole("button", { name: "连接云账号" }));
    await screen.findByText("登录失败: login failed: 401 bad credentials");
    expect((screen.getByRole("button", { name: "连接云账号" }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByLabelText("邮箱") as HTMLInputElement).value).toBe("a@b.c");
  });

  it("a failed status call shows its banner over the login view", async () => {
    setup({
      status: () => {
        throw "poisoned lock: another task failed inside";
      },
    });
    await screen.findByText("查询云状态失败: poisoned lock: another task failed inside", undefined, { timeout: 4000 });
    expect(screen.getByText("○ 未连接")).toBeTruthy();
    expect(screen.getByRole("button", { name: "连接云账号" })).toBeTruthy();
  });
});

describe("CloudSyncPanel linked view", () => {
  it("shows the account and revisions, or (未知) without an address", async () => {
    setup({ status: () => ({ ...LINKED, user_email: null }) });
    await screen.findByText("(未知)");
    const line = screen.getByText("上次拉取:").parentElement!;
    expect(line.textContent).toBe("上次拉取: rev 12 · 上次推送: rev 7");
  });

  it("sync now: pending text, the counts box, then a failure's banner replacing it", async () => {
    const runs = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    setup({ handlers: { cloud_sync_now: () => runs[n++].promise } });
    const button = await screen.findByRole("button", { name: "🔄 立即同步" });
    fireEvent.click(button);
    await screen.findByRole("button", { name: "同步中…" });
    expect((screen.getByRole("button", { name: "同步中…" }) as HTMLButtonElement).disabled).toBe(true);
    const result = { pushed: 3, pulled: 5, conflicts: 1, conflict_details: [] };
    await act(async () => runs[0].resolve(result));
    await screen.findByText("✓ 同步完成 — 推送 3 · 拉取 5 · 冲突 1");
    expect(log).toHaveBeenCalledWith("[cloud sync] result:", result);

    fireEvent.click(screen.getByRole("button", { name: "🔄 立即同步" }));
    await screen.findByRole("button", { name: "同步中…" });
    expect(screen.queryByText(/同步完成/)).toBeNull();
    await act(async () => runs[1].reject("pull: 500 server down"));
    await screen.findByText("同步失败: pull: 500 server down");
    expect(screen.queryByText(/同步完成/)).toBeNull();
  });

  it("declined confirmations send nothing", async () => {
    const { confirms, sent } = setup({ confirm: false });
    fireEvent.click(await screen.findByRole("button", { name: "♻️ 全量重传" }));
    fireEvent.click(screen.getByRole("button", { name: "断开连接" }));
    await waitFor(() => expect(confirms.length).toBe(2));
    await act(async () => undefined);
    expect(confirms).toEqual([
      "将重置本地推送游标，本次同步会重新上传全部本地数据（幂等覆盖，不会重复创建）。确定继续？",
      "确定要断开云连接？本地数据保留，不会删除。",
    ]);
    expect(sent("cloud_sync_repair_repush")).toEqual([]);
    expect(sent("cloud_sync_now")).toEqual([]);
    expect(sent("cloud_logout")).toEqual([]);
  });

  it("full re-push resets the cursor then syncs, and waits while a sync now runs", async () => {
    const sync = deferred<unknown>();
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const { calls } = setup({ handlers: { cloud_sync_now: () => sync.promise } });
    fireEvent.click(await screen.findByRole("button", { name: "♻️ 全量重传" }));
    await screen.findByRole("button", { name: "重传中…" });
    await waitFor(() =>
      expect(calls.filter(([c]) => c.startsWith("cloud_") && c !== "cloud_status").map(([c]) => c)).toEqual([
        "cloud_sync_repair_repush",
        "cloud_sync_now",
      ]),
    );
    // The sync now button stays usable while the re-push runs.
    expect((screen.getByRole("button", { name: "🔄 立即同步" }) as HTMLButtonElement).disabled).toBe(false);
    const result = { pushed: 9, pulled: 0, conflicts: 0, conflict_details: [] };
    await act(async () => sync.resolve(result));
    await screen.findByRole("button", { name: "♻️ 全量重传" });
    expect(log).toHaveBeenCalledWith("[cloud sync] full re-push result:", result);
  });

  it("a failed re-push stops before syncing and shows nothing", async () => {
    const { sent } = setup({
      handlers: {
        cloud_sync_repair_repush: () => {
          throw "database is locked";
        },
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "♻️ 全量重传" }));
    await waitFor(() => expect(sent("cloud_sync_repair_repush").length).toBe(1));
    const button = await screen.findByRole("button", { name: "♻️ 全量重传" });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    expect(sent("cloud_sync_now")).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("disconnect returns to the login view with the next status", async () => {
    let linked = true;
    const { sent } = setup({
      status: () => (linked ? LINKED : UNLINKED),
      handlers: {
        cloud_logout: () => {
          linked = false;
          return null;
        },
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "断开连接" }));
    await screen.findByRole("button", { name: "连接云账号" });
    expect(sent("cloud_logout").length).toBe(1);
  });
});
