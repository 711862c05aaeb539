import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Providers } from "../App";
import { DesktopAdapter, type ShellCalls } from "../lib/adapter/desktop";
import SearchPalette from "./SearchPalette";

let client: QueryClient | null = null;
function GrabClient() {
  client = useQueryClient();
  return null;
}

function setup(contacts: () => Array<Record<string, unknown>>) {
  let searches = 0;
  const shell: ShellCalls = {
    invoke: (async (cmd: string) => {
      if (cmd === "get_local_user") return { id: "local-default", name: "本地用户" };
      if (cmd === "search") {
        searches++;
        return { contacts: contacts(), interactions: [], events: [], actions: [], projects: [], notes: [] };
      }
      return null;
    }) as ShellCalls["invoke"],
  };
  vi.stubGlobal("__LUMARET__", shell);
  render(
    <Providers adapter={new DesktopAdapter(shell)}>
      <GrabClient />
      <SearchPalette initialQuery="张" onClose={() => undefined} />
    </Providers>,
  );
  return { searches: () => searches };
}

const selected = () => screen.getAllByRole("option").map((o) => o.getAttribute("aria-selected"));

describe("search palette", () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("keeps the chosen row when the same results arrive again, and starts afresh when they change", async () => {
    let round = 0;
    let names = ["张三", "张四"];
    // Each answer is a new object, with a field the rows do not show changing (as a sync would).
    const { searches } = setup(() => names.map((n) => ({ id: n, nickname: n, updated_at: `t${round}` })));
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
    fireEvent.keyDown(screen.getByRole("dialog", { name: "搜索" }), { key: "ArrowDown" });
    expect(selected()).toEqual(["false", "true"]);

    round++;
    await act(() => client!.invalidateQueries());
    await waitFor(() => expect(searches()).toBe(2));
    expect(selected()).toEqual(["false", "true"]);

    names = ["张五", "张三"];
    await act(() => client!.invalidateQueries());
    await waitFor(() => expect(screen.getAllByRole("option")[0].textContent).toContain("张五"));
    await waitFor(() => expect(selected()).toEqual(["true", "false"]));
  });
});
