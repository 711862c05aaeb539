import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { Providers } from "../App";
import { DesktopAdapter, type ShellCalls } from "../lib/adapter/desktop";
import type { LumaretShell } from "../lib/shellObject";

afterEach(() => {
  cleanup();
  delete window.__LUMARET__;
});

function fakeShell() {
  const subs = new Map<string, Set<(p: unknown) => void>>();
  const shell = {
    invoke: (async (cmd: string) => (cmd === "get_local_user" ? { id: "u1", name: null, email: null } : null)) as ShellCalls["invoke"],
    listen: (name: string, cb: (p: unknown) => void) => {
      if (!subs.has(name)) subs.set(name, new Set());
      subs.get(name)!.add(cb);
      return () => subs.get(name)!.delete(cb);
    },
    notification: { permission: async () => "granted", requestPermission: vi.fn(async () => "granted"), show: async () => undefined },
    confirm: async () => true,
  } as unknown as LumaretShell;
  window.__LUMARET__ = shell;
  const send = (name: string, payload: unknown) => act(() => subs.get(name)?.forEach((cb) => cb(payload)));
  return { shell, subs, send };
}

describe("useReminderPoller", () => {
  it("passes reminders and non-empty conflict lists on as page events, and unsubscribes", async () => {
    const { shell, subs, send } = fakeShell();
    const got: Array<[string, unknown]> = [];
    const onReminder = (e: Event) => got.push(["reminder", (e as CustomEvent).detail]);
    const onConflicts = (e: Event) => got.push(["conflicts", (e as CustomEvent).detail]);
    window.addEventListener("lumaret:reminder", onReminder);
    window.addEventListener("lumaret:sync-conflicts", onConflicts);
    const view = render(<Providers adapter={new DesktopAdapter(shell)}>{null}</Providers>);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(shell.notification.requestPermission).toHaveBeenCalled();

    send("lumaret:reminder-fired", { id: "r1", kind: "time" });
    send("lumaret:reminder-fired", null);
    send("lumaret:sync-conflicts", []);
    send("lumaret:sync-conflicts", [{ kind: "contact", row_id: "c1", reason: "x" }]);
    expect(got).toEqual([
      ["reminder", { id: "r1", kind: "time" }],
      ["conflicts", [{ kind: "contact", row_id: "c1", reason: "x" }]],
    ]);

    view.unmount();
    expect([...subs.values()].every((s) => s.size === 0)).toBe(true);
    window.removeEventListener("lumaret:reminder", onReminder);
    window.removeEventListener("lumaret:sync-conflicts", onConflicts);
  });
});
