import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { Providers } from "../App";
import { DesktopAdapter, type ShellCalls } from "../lib/adapter/desktop";
import { useProjectMemberWrites, useProjectMembers } from "./useProjects";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

type Writes = ReturnType<typeof useProjectMemberWrites>;

function Members({ onWrites }: { onWrites: (w: Writes) => void }) {
  const members = useProjectMembers("p1");
  onWrites(useProjectMemberWrites("p1"));
  return <div data-testid="members">{(members.data ?? []).map((m) => `${m.nickname}:${m.role ?? ""}`).join(",")}</div>;
}

/** A project whose stored members the writes change; `fail` makes the next write throw after it did. */
function setup() {
  const calls: string[] = [];
  const stored = new Map<string, string | null>([["c1", null]]);
  let fail = false;
  const shell: ShellCalls = {
    invoke: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push(cmd);
      switch (cmd) {
        case "get_local_user":
          return { id: "u1", name: null };
        case "list_project_contacts":
          return [...stored].map(([id, role]) => ({ contact: { id, nickname: id }, role }));
        case "add_project_contact": {
          const input = args.input as { contact_id: string; role: string | null };
          stored.set(input.contact_id, input.role);
          break;
        }
        case "remove_project_contact":
          stored.delete(String(args.contact_id));
          break;
        default:
          return null;
      }
      if (fail) {
        fail = false;
        throw "database is locked";
      }
      return null;
    }) as ShellCalls["invoke"],
  };
  vi.stubGlobal("__LUMARET__", shell);
  let writes!: Writes;
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <Members onWrites={(w) => (writes = w)} />
    </Providers>,
  );
  const shown = () => screen.getByTestId("members").textContent;
  return { calls, writes: () => writes, shown, failNext: () => (fail = true) };
}

describe("project member writes", () => {
  it("show the stored members again after each write, a failed one included, and pass the failure on", async () => {
    const { writes, shown, failNext } = setup();
    await waitFor(() => expect(shown()).toBe("c1:"));

    await writes().add("c2", "决策人");
    await waitFor(() => expect(shown()).toBe("c1:,c2:决策人"));

    // The back end stored the role, then answered with a failure: the list shows what is stored.
    failNext();
    await expect(writes().add("c1", "顾问")).rejects.toBe("database is locked");
    await waitFor(() => expect(shown()).toBe("c1:顾问,c2:决策人"));

    failNext();
    await expect(writes().remove("c2")).rejects.toBe("database is locked");
    await waitFor(() => expect(shown()).toBe("c1:顾问"));
  });
});
