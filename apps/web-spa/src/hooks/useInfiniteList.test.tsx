import { describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { useInfiniteList, type Page } from "./useInfiniteList";
import { deferred } from "../lib/deferred";

type Row = { id?: string; n: number };

describe("useInfiniteList", () => {
  it("loads the first page once, then appends only unseen ids", async () => {
    const pages: Record<string, Page<Row>> = {
      first: {
        items: [
          { id: "a", n: 1 },
          { id: "b", n: 2 },
        ],
        cursor: "c1",
        has_more: true,
      },
      c1: { items: [{ id: "b", n: 2 }, { id: "c", n: 3 }, { n: 4 }, { n: 5 }], cursor: "c2", has_more: false },
    };
    const fetcher = vi.fn(async (cursor: string | null) => pages[cursor ?? "first"]);
    const { result } = renderHook(() => useInfiniteList(fetcher));
    await waitFor(() => expect(result.current.items).toHaveLength(2));
    await act(() => result.current.fetchMore());
    // "b" repeats, and the two rows without an id count as one empty id.
    expect(result.current.items.map((r) => r.id ?? "")).toEqual(["a", "b", "c", ""]);
    expect(result.current).toMatchObject({ cursor: "c2", hasMore: false, isLoading: false });
    // No more pages: a further call fetches nothing.
    await act(() => result.current.fetchMore());
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, "c1"]);
  });

  it("starts one fetch when fetchMore is called twice in a row", async () => {
    const d = deferred<Page<Row>>();
    const fetcher = vi.fn((cursor: string | null) =>
      cursor == null ? Promise.resolve({ items: [{ id: "a", n: 1 }], cursor: "c1", has_more: true }) : d.promise,
    );
    const { result } = renderHook(() => useInfiniteList(fetcher));
    await waitFor(() => expect(result.current.items).toHaveLength(1));
    let p1!: Promise<void>;
    act(() => {
      p1 = result.current.fetchMore();
      void result.current.fetchMore();
    });
    expect(result.current.isLoading).toBe(true);
    d.resolve({ items: [{ id: "b", n: 2 }], cursor: null, has_more: false });
    await act(() => p1);
    expect(fetcher).toHaveBeenCalledTimes(2);
    expect(result.current.items.map((r) => r.id)).toEqual(["a", "b"]);
  });

  it("loads nothing for a caller that saw an older end of the list", async () => {
    const fetcher = vi.fn(async (cursor: string | null) =>
      cursor == null
        ? { items: [{ id: "a", n: 1 }], cursor: "c1", has_more: true }
        : { items: [{ id: cursor, n: 2 }], cursor: cursor + "+", has_more: true },
    );
    const { result } = renderHook(() => useInfiniteList(fetcher));
    await waitFor(() => expect(result.current.items).toHaveLength(1));
    // A notice about the empty list, delivered after the first page came in.
    await act(() => result.current.fetchMore(null));
    await act(() => result.current.fetchMore("c0"));
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null]);
    await act(() => result.current.fetchMore("c1"));
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual([null, "c1"]);
    expect(result.current.items.map((r) => r.id)).toEqual(["a", "c1"]);
  });

  it("keeps the items on a failure and starts over when the trigger changes", async () => {
    let fail = false;
    const fetcher = vi.fn(async (cursor: string | null) => {
      if (fail) throw "boom";
      return { items: [{ id: cursor ?? "first", n: 0 }], cursor: "next", has_more: true };
    });
    const { result, rerender } = renderHook(({ t }) => useInfiniteList(fetcher, t), { initialProps: { t: 1 } });
    await waitFor(() => expect(result.current.items).toHaveLength(1));
    fail = true;
    await act(() => result.current.fetchMore());
    expect(result.current).toMatchObject({ error: "boom", isLoading: false });
    expect(result.current.items).toHaveLength(1);
    fail = false;
    rerender({ t: 2 });
    await waitFor(() => expect(result.current.error).toBeNull());
    await waitFor(() => expect(fetcher.mock.calls.at(-1)?.[0]).toBeNull());
    await waitFor(() => expect(result.current.items.map((r) => r.id)).toEqual(["first"]));
  });

  it("shows restored rows without asking again, continues from their cursor, and starts over on a new trigger", async () => {
    const fetcher = vi.fn(async (cursor: string | null) => ({
      items: [{ id: cursor ?? "first", n: 0 }],
      cursor: "after-" + (cursor ?? "first"),
      has_more: cursor == null,
    }));
    const restore: Page<Row> = {
      items: [
        { id: "a", n: 1 },
        { id: "b", n: 2 },
      ],
      cursor: "c2",
      has_more: true,
    };
    const { result, rerender } = renderHook(({ t }) => useInfiniteList(fetcher, t, restore), {
      initialProps: { t: 1 },
    });
    await new Promise((r) => setTimeout(r, 30));
    expect(fetcher).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ cursor: "c2", hasMore: true });
    await act(() => result.current.fetchMore());
    expect(fetcher.mock.calls.map((c) => c[0])).toEqual(["c2"]);
    expect(result.current.items.map((r) => r.id)).toEqual(["a", "b", "c2"]);
    rerender({ t: 2 });
    await waitFor(() => expect(result.current.items.map((r) => r.id)).toEqual(["first"]));
  });
});
