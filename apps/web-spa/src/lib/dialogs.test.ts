import { afterEach, describe, expect, it, vi } from "vitest";
import { notify } from "./dialogs";

describe("notices", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("go to the shell's message after the page has drawn (two frames on), without waiting for it", async () => {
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
