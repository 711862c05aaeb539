import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { ReminderToastContainer, type ToastItem } from "./ReminderToasts";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const item = (id: string, body: string | null = null): ToastItem => ({ id, title: "提醒", body, trigger_at: "2024-06-12T02:00:00.000Z" });

function Host({ initial, onDismiss }: { initial: ToastItem[]; onDismiss: (id: string) => void }) {
  const [list, setList] = useState(initial);
  return (
    <ReminderToastContainer
      reminders={list}
      onDismiss={(id) => {
        onDismiss(id);
        setList((l) => l.filter((t) => t.id !== id));
      }}
    />
  );
}

describe("reminder toasts", () => {
  it("shows three at once, then the fourth with its own timer", () => {
    vi.useFakeTimers();
    const dismissed: Array<[string, number]> = [];
    const start = Date.now();
    render(
      <Host initial={[item("a", "老王"), item("b"), item("c"), item("d")]} onDismiss={(id) => dismissed.push([id, Date.now() - start])} />,
    );
    expect(screen.getAllByRole("status")).toHaveLength(3);
    expect(screen.getByText("+1 更多")).toBeTruthy();
    expect(screen.getByText("老王")).toBeTruthy();

    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "关闭提醒" })[0]));
    act(() => void vi.advanceTimersByTime(299));
    expect(dismissed).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(dismissed).toEqual([["a", 300]]);
    expect(screen.getAllByRole("status")).toHaveLength(3);
    expect(screen.queryByText(/更多/)).toBeNull();

    // b and c started at 0 and leave at 8300; d became visible at 300 and leaves at 8600.
    act(() => void vi.advanceTimersByTime(7700));
    act(() => void vi.advanceTimersByTime(300));
    expect(dismissed.map(([id]) => id)).toEqual(["a", "b", "c"]);
    act(() => void vi.advanceTimersByTime(300));
    expect(dismissed).toEqual([
      ["a", 300],
      ["b", 8300],
      ["c", 8300],
      ["d", 8600],
    ]);
  });
});
