import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { useDebounced } from "./useDebounced";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useDebounced", () => {
  it("follows the value once it has stayed unchanged for the delay", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ v }) => useDebounced(v, 200), { initialProps: { v: "a" } });
    expect(result.current).toBe("a");
    rerender({ v: "ab" });
    act(() => vi.advanceTimersByTime(150));
    rerender({ v: "abc" });
    act(() => vi.advanceTimersByTime(150));
    expect(result.current).toBe("a");
    act(() => vi.advanceTimersByTime(50));
    expect(result.current).toBe("abc");
  });

  it("with no delay gives the value at once, and later delays start from it", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ v, ms }) => useDebounced(v, ms), { initialProps: { v: "old", ms: 200 } });
    rerender({ v: "opened", ms: 0 });
    expect(result.current).toBe("opened");
    rerender({ v: "opened!", ms: 200 });
    expect(result.current).toBe("opened");
    act(() => vi.advanceTimersByTime(200));
    expect(result.current).toBe("opened!");
  });
});
