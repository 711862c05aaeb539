import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { Providers } from "../App";
import { DesktopAdapter, type ShellCalls } from "../lib/adapter/desktop";
import { useUserId } from "./useLocalUser";
import { useNoteDraft } from "./useNotes";
// What the back end answered, recorded through the bridge (e2e/recordAnswers.mjs).
import recorded from "../lib/testdata/backendAnswers.json";

type Draft = ReturnType<typeof useNoteDraft>;
interface Update {
  input: Record<string, unknown>;
  resolve: (answer?: unknown) => void;
  reject: (e: unknown) => void;
}

let draft: Draft;
function Harness() {
  draft = useNoteDraft("n1");
  return null;
}
// As on the screen: the working copy starts once the local user is known.
function Gate() {
  return useUserId() == null ? null : <Harness />;
}

/** Every update_note call waits until the test answers it. */
function setup() {
  const updates: Update[] = [];
  const creates: Record<string, unknown>[] = [];
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      if (cmd === "get_local_user") return { id: "u1", name: "本地用户" };
      if (cmd === "get_note") return { id: "n1", title: "旧标题", body: "旧正文" };
      if (cmd === "list_note_entities") return [];
      if (cmd === "create_note") {
        creates.push(args.input as Record<string, unknown>);
        return { ...recorded.update_note.saved, id: "n2" };
      }
      if (cmd === "update_note") {
        return new Promise<unknown>((resolve, reject) => {
          updates.push({
            input: args.input as Record<string, unknown>,
            resolve: (answer = recorded.update_note.saved) => resolve(answer),
            reject,
          });
        });
      }
      return null;
    }) as ShellCalls["invoke"],
  };
  const stale = vi.spyOn(QueryClient.prototype, "invalidateQueries");
  const view = render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <Gate />
    </Providers>,
  );
  return { updates, creates, view, stale };
}

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const ctrlS = async () => {
  fireEvent.keyDown(window, { key: "s", ctrlKey: true });
  await wait(0);
};
const change = async (patch: Parameters<Draft["change"]>[0]) => {
  act(() => draft.change(patch));
  await wait(0);
};

async function ready() {
  const s = setup();
  await wait(50);
  expect(draft.loaded).toBe("ready");
  expect(draft.work).toMatchObject({ title: "旧标题", body: "旧正文" });
  s.stale.mockClear();
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the note detail's working copy", () => {
  it("saves the newest text 3 s after the last change; Ctrl+S saves at once and drops the pending autosave", async () => {
    const { updates } = await ready();
    await change({ title: "甲" });
    await wait(2000);
    await change({ body: "乙" });
    await wait(2999);
    expect(updates).toHaveLength(0);
    await wait(1);
    expect(updates.map((u) => [u.input.title, u.input.body])).toEqual([["甲", "乙"]]);
    await act(async () => updates[0].resolve());
    expect(draft.status).toBe("saved");

    await change({ body: "丙" });
    await ctrlS();
    expect(updates).toHaveLength(2);
    expect(updates[1].input.body).toBe("丙");
    await wait(5000);
    expect(updates).toHaveLength(2);
  });

  it.each([
    {
      name: "an older save failing late keeps the newer save shown",
      older: "reject",
      newer: "resolve",
      status: "saved",
      error: null,
      marks: 3,
    },
    {
      name: "an older save answering late keeps the newer failure shown",
      older: "resolve",
      newer: "reject",
      status: "error",
      error: "磁盘已满",
      marks: 0,
    },
  ] as const)("$name", async ({ older, newer, status, error, marks }) => {
    const { updates, stale } = await ready();
    await change({ body: "一" });
    await ctrlS();
    await change({ body: "二" });
    await ctrlS();
    expect(updates.map((u) => u.input.body)).toEqual(["一", "二"]);
    const settle = (u: Update, how: "resolve" | "reject") => act(async () => (how === "resolve" ? u.resolve() : u.reject("磁盘已满")));
    await settle(updates[1], newer);
    await settle(updates[0], older);
    await wait(0);
    expect([draft.status, draft.error]).toEqual([status, error]);
    // Only the newest save's success marks the note lists (notes, graph, search) stale.
    expect(stale).toHaveBeenCalledTimes(marks);
  });

  it.each([
    { name: "a change not yet saved", steps: async () => change({ body: "新" }), sent: ["新"] },
    { name: "nothing changed", steps: async () => undefined, sent: [] },
    {
      name: "a change whose save failed",
      steps: async (updates: Update[]) => {
        await change({ body: "新" });
        await ctrlS();
        await act(async () => updates[0].reject("磁盘已满"));
      },
      sent: ["新", "新"],
    },
  ])("leaving with $name sends $sent.length save(s)", async ({ steps, sent }) => {
    const { updates, view } = await ready();
    await steps(updates);
    view.unmount();
    await wait(5000);
    expect(updates.map((u) => u.input.body)).toEqual(sent);
  });

  it("a note deleted elsewhere is never reported saved, and its copy can be saved as a new note", async () => {
    const { updates, creates, view } = await ready();
    await change({ body: "删除后输入的" });
    await ctrlS();
    await act(async () => updates[0].resolve(recorded.update_note.deleted));
    await wait(0);
    expect([draft.status, draft.gone, draft.unrescued.current]).toEqual(["gone", true, true]);
    // Typing on, Ctrl+S, copying or leaving sends no save that could report success.
    await change({ body: "删除后输入的，还有" });
    await wait(5000);
    await ctrlS();
    act(() => draft.showSaved());
    expect(updates).toHaveLength(1);
    expect(draft.status).toBe("gone");

    let newId: string | null = null;
    await act(async () => {
      newId = await draft.saveAsNew();
    });
    expect(newId).toBe("n2");
    expect(creates).toEqual([{ user_id: "u1", title: "旧标题", body: "删除后输入的，还有", entity_links: [] }]);
    expect(draft.unrescued.current).toBe(false);
    view.unmount();
    await wait(5000);
    expect(updates).toHaveLength(1);
  });

  it("an export waits for what is unsaved and saves nothing when the note is unchanged", async () => {
    const { updates } = await ready();
    let done = false;
    await act(async () => {
      void draft.flush().then(() => (done = true));
    });
    expect([updates.length, done]).toEqual([0, true]);
    await change({ body: "改" });
    done = false;
    await act(async () => {
      void draft.flush().then(() => (done = true));
    });
    expect([updates.length, done]).toEqual([1, false]);
    await act(async () => updates[0].resolve());
    expect(done).toBe(true);
  });
});
