import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ToastRegion } from "./ToastRegion";
import { ToastsContext } from "../appContext";
import { notify } from "../lib/dialogs";
import { noticeDurationMs } from "../lib/notices";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the toast region", () => {
  it("shows a notice in the page, which leaves by itself or when closed", async () => {
    vi.useFakeTimers();
    render(<ToastRegion />);
    await act(() => notify("导入完成：成功 3 个联系人。"));
    await act(() => notify("已导出到 /tmp/a.md"));
    expect(screen.getAllByRole("status").map((s) => s.textContent)).toEqual(["导入完成：成功 3 个联系人。✕", "已导出到 /tmp/a.md✕"]);

    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "关闭通知" })[1]));
    act(() => void vi.advanceTimersByTime(300));
    expect(screen.getAllByRole("status")).toHaveLength(1);

    act(() => void vi.advanceTimersByTime(noticeDurationMs("导入完成：成功 3 个联系人。") - 300));
    expect(screen.getAllByRole("status")).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(300));
    expect(screen.queryAllByRole("status")).toHaveLength(0);
  });

  it("draws the root's reminder toasts beside the notices", () => {
    const dismiss = vi.fn();
    render(
      <ToastsContext.Provider
        value={{ reminders: [{ id: "r1", title: "定时提醒", body: "周会 · 2026/12/21 09:00", trigger_at: "" }], dismiss }}
      >
        <ToastRegion />
      </ToastsContext.Provider>,
    );
    expect(screen.getByText("周会 · 2026/12/21 09:00")).toBeTruthy();
    expect(screen.getByRole("region", { name: "提醒" })).toBeTruthy();
  });

  it("lasts long enough to read, within bounds", () => {
    expect(noticeDurationMs("好")).toBe(5000);
    expect(noticeDurationMs("字".repeat(60))).toBe(2500 + 60 * 85);
    expect(noticeDurationMs("字".repeat(1000))).toBe(15000);
  });
});
