import { afterEach, describe, expect, it, vi } from "vitest";
import { notify } from "./dialogs";
import { currentNotices, dismissNotice, subscribeNotices } from "./notices";

describe("notices", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("show in the page when the layout's toast region is there, never in the shell's dialog; a repeat shows once", async () => {
    const message = vi.fn();
    vi.stubGlobal("__LUMARET__", { message });
    const unsubscribe = subscribeNotices(() => undefined);
    try {
      await notify("导入完成：成功 3 个联系人。");
      await notify("导入完成：成功 3 个联系人。");
      expect(currentNotices().map((n) => n.text)).toEqual(["导入完成：成功 3 个联系人。"]);
      expect(message).not.toHaveBeenCalled();
    } finally {
      for (const n of currentNotices()) dismissNotice(n.id);
      unsubscribe();
    }
  });

  it("without a toast region go to the shell's message after the page has drawn (two frames on), without waiting for it", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    const message = vi.fn();
    vi.stubGlobal("__LUMARET__", { message });
    const shown = notify("导入完成");
    await Promise.resolve();
    expect(message).not.toHaveBeenCalled();
    frames.shift()!(0);
    expect(message).not.toHaveBeenCalled();
    frames.shift()!(16);
    await shown;
    expect(message).toHaveBeenCalledWith("导入完成");
  });

  it("a hidden page draws nothing and does not wait; outside the shell the page's alert shows it", async () => {
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const frame = vi.fn();
    vi.stubGlobal("requestAnimationFrame", frame);
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    await notify("同步冲突");
    expect(frame).not.toHaveBeenCalled();
    expect(alert).toHaveBeenCalledWith("同步冲突");
  });
});
