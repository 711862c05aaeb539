import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { patchInList, prependToList, removeFromList } from "./optimistic";

type Row = { id: string; status: string; completed_at?: string | null };
const KEY = ["actions", "u1", "board"];
const rows = (): Row[] => [
  { id: "a", status: "open" },
  { id: "g", status: "done", completed_at: "2024-06-11T08:00:00.000Z" },
];
let client: QueryClient;
afterEach(() => client?.clear());

function cached() {
  client = new QueryClient();
  client.setQueryData(KEY, rows());
  return () => client.getQueryData<Row[]>(KEY);
}

/** A write held open until the test settles it, so the list can be read while it runs. */
function pending<T>() {
  let settle!: { ok: (v: T) => void; fail: (e: unknown) => void };
  const promise = new Promise<T>((ok, fail) => (settle = { ok, fail }));
  return { promise, settle };
}

describe("a cached list changes before the write is answered", () => {
  it("a patch shows at once, keeps the fields it does not send, then takes the answered row", async () => {
    const list = cached();
    const w = pending<Row>();
    const done = patchInList<Row>(client, KEY, { id: "g", status: "open" }, () => w.promise);
    await vi.waitFor(() =>
      expect(list()?.find((r) => r.id === "g")).toEqual({ id: "g", status: "open", completed_at: "2024-06-11T08:00:00.000Z" }),
    );
    w.settle.ok({ id: "g", status: "open", completed_at: null });
    await done;
    expect(list()).toEqual([rows()[0], { id: "g", status: "open", completed_at: null }]);
  });

  it.each([
    ["a failed patch", (c: QueryClient, fail: () => Promise<never>) => patchInList<Row>(c, KEY, { id: "a", status: "done" }, fail)],
    ["a failed removal", (c: QueryClient, fail: () => Promise<never>) => removeFromList<Row>(c, KEY, "a", fail)],
  ])("%s puts the list back and passes the failure on", async (_name, run) => {
    const list = cached();
    await expect(run(client, () => Promise.reject("网络错误"))).rejects.toBe("网络错误");
    expect(list()).toEqual(rows());
  });

  it("a removal takes the row out at once", async () => {
    const list = cached();
    const w = pending<null>();
    const done = removeFromList<Row>(client, KEY, "a", () => w.promise);
    await vi.waitFor(() => expect(list()?.map((r) => r.id)).toEqual(["g"]));
    w.settle.ok(null);
    await done;
    expect(list()?.map((r) => r.id)).toEqual(["g"]);
  });

  it("a new record goes to the head of a cached list once, and nowhere else", () => {
    const list = cached();
    prependToList<Row>(client, KEY, { id: "n", status: "inbox" });
    prependToList<Row>(client, KEY, { id: "n", status: "inbox" });
    expect(list()?.map((r) => r.id)).toEqual(["n", "a", "g"]);
    prependToList<Row>(client, ["actions", "u1", "other"], { id: "n", status: "inbox" });
    expect(client.getQueryData(["actions", "u1", "other"])).toBeUndefined();
  });
});
