import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { AppInner, Providers } from "./App";
import { DesktopAdapter, type ShellCalls } from "./lib/adapter/desktop";
import { ToastRegion } from "./components/ToastRegion";
import { currentNotices, dismissNotice } from "./lib/notices";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
  for (const n of currentNotices()) dismissNotice(n.id);
});

function setup() {
  const calls: Array<[string, unknown]> = [];
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      if (cmd === "get_local_user") return { id: "local-default", name: "本地用户", email: null };
      if (cmd === "get_startup_info") return { server_ready: false, error: "Failed to initialize database: disk I/O error" };
      if (cmd === "dismiss_reminder") throw "gone";
      return null;
    }) as ShellCalls["invoke"],
  };
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <AppInner>
        <input aria-label="field" />
        {/* The layout's region, where the root's toasts show. */}
        <ToastRegion />
      </AppInner>
    </Providers>,
  );
  return calls;
}

const fire = (detail: unknown) => act(async () => void window.dispatchEvent(new CustomEvent("lumaret:reminder", { detail })));

describe("AppInner", () => {
  it("makes one toast per reminder id and dismisses it even when the back end fails", async () => {
    const calls = setup();
    await fire({ id: "r1", kind: "time", trigger_at: "T", contact_nickname: "老王" });
    await fire({ id: "r1", kind: "time", trigger_at: "T" });
    await fire({ kind: "time" });
    expect(screen.getAllByRole("status").filter((e) => e.classList.contains("toast"))).toHaveLength(1);
    expect(screen.getByText("老王")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "关闭提醒" }));
    await act(() => new Promise((r) => setTimeout(r, 350)));
    expect(screen.queryByText("老王")).toBeNull();
    expect(calls.some(([c, a]) => c === "dismiss_reminder" && (a as { id: string }).id === "r1")).toBe(true);
    // Seen once, never again in this page.
    await fire({ id: "r1", trigger_at: "T" });
    expect(screen.queryByText("定时提醒")).toBeNull();
  });

  it("does not show a reminder again after a reload or in a second window", async () => {
    setup();
    await fire({ id: "r2", kind: "time", trigger_at: "T", contact_nickname: "小李" });
    expect(screen.getByText("小李")).toBeTruthy();
    cleanup();
    setup();
    await fire({ id: "r2", kind: "time", trigger_at: "T", contact_nickname: "小李" });
    expect(screen.queryByText("小李")).toBeNull();
  });

  it("opens search with '/' and toggles quick capture with '\\' outside text fields only", () => {
    setup();
    const keys: Array<[Partial<KeyboardEventInit>, HTMLElement | null, string | null]> = [
      [{ key: "/", ctrlKey: true }, null, null],
      [{ key: "/" }, screen.getByLabelText("field"), null],
      [{ key: "/" }, null, "搜索"],
    ];
    for (const [init, target, dialog] of keys) {
      fireEvent.keyDown(target ?? document.body, init);
      expect(screen.queryByRole("dialog")?.getAttribute("aria-label") ?? null).toBe(dialog);
    }
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.keyDown(document.body, { key: "\\" });
    expect(screen.getByRole("dialog", { name: "快速记录" })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "\\" });
    expect(screen.queryByRole("dialog", { name: "快速记录" })).toBeNull();
  });

  it("shows the banner when the data file could not be opened", async () => {
    setup();
    expect(await screen.findByText("无法打开数据文件")).toBeTruthy();
    expect(screen.getByText(/disk I\/O error/)).toBeTruthy();
  });

  it("writes one warning per sync conflict and shows one notice in the page", async () => {
    setup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const detail = [
      { kind: "contact", row_id: "c1", reason: "deleted remotely" },
      { kind: "note", row_id: "n1", reason: "edited on both sides" },
    ];
    window.dispatchEvent(new CustomEvent("lumaret:sync-conflicts", { detail }));
    window.dispatchEvent(new CustomEvent("lumaret:sync-conflicts", { detail: [] }));
    expect(warn).toHaveBeenCalledWith("[lumaret:sync-conflicts] kind=contact row_id=c1 reason=deleted remotely");
    const notice = await screen.findByRole("status");
    expect(notice.textContent).toBe("同步冲突：contact:c1 — deleted remotely\nnote:n1 — edited on both sides✕");
    expect(alert).not.toHaveBeenCalled();
  });
});

describe("sync conflict alert", () => {
  it("shows the back end's conflicts in the page, not in a dialog of the shell that would hold it", async () => {
    const subscribers = new Map<string, Set<(p: unknown) => void>>();
    const message = vi.fn();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    vi.stubGlobal("__LUMARET__", {
      invoke: async () => null,
      listen: (name: string, cb: (p: unknown) => void) => {
        if (!subscribers.has(name)) subscribers.set(name, new Set());
        subscribers.get(name)!.add(cb);
        return () => subscribers.get(name)!.delete(cb);
      },
      confirm: async () => true,
      message,
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    setup();
    await vi.waitFor(() => expect(subscribers.get("lumaret:sync-conflicts")?.size).toBe(1));
    const send = (p: unknown) => act(() => subscribers.get("lumaret:sync-conflicts")!.forEach((cb) => cb(p)));
    send([]);
    send(null);
    expect(message).not.toHaveBeenCalled();
    send([{ kind: "tag", reason: "stale", row_id: "t1" }]);
    expect(warn).toHaveBeenCalledWith("[lumaret:sync-conflicts] kind=tag row_id=t1 reason=stale");
    expect((await screen.findByRole("status")).textContent).toBe("同步冲突：tag:t1 — stale✕");
    expect(message).not.toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    cleanup();
    expect(subscribers.get("lumaret:sync-conflicts")?.size).toBe(0);
  });
});

describe("render failures", () => {
  it("replace the page and its layout, keep the overlays, and lead back home", async () => {
    const { createBrowserRouter, RouterProvider } = await import("react-router-dom");
    const { buildRouterObjects } = await import("./routesConfig");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Boom(): never {
      throw new TypeError("kaputt");
    }
    const Home = () => <h1>home</h1>;
    window.history.replaceState(null, "", "/boom");
    const router = createBrowserRouter(
      buildRouterObjects([
        { path: "/boom", Component: Boom },
        { path: "/today", Component: Home },
      ]),
    );
    const shell: ShellCalls = {
      invoke: (async (cmd: string) => (cmd === "get_local_user" ? { id: "u" } : null)) as ShellCalls["invoke"],
    };
    render(
      <Providers adapter={new DesktopAdapter(shell)}>
        <AppInner>
          <RouterProvider router={router} />
        </AppInner>
      </Providers>,
    );
    expect(await screen.findByText("页面渲染出错")).toBeTruthy();
    expect(screen.getByText(/TypeError: kaputt/)).toBeTruthy();
    expect(screen.queryByRole("complementary", { name: "侧边栏" })).toBeNull();
    expect(screen.getByRole("button", { name: "语音快速记录" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "返回首页" }));
    expect(await screen.findByRole("heading", { name: "home" })).toBeTruthy();
    expect(window.location.pathname).toBe("/today");
    expect(screen.getByRole("complementary", { name: "侧边栏" })).toBeTruthy();
  });
});
