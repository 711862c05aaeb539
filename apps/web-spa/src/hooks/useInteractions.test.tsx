import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { AdapterProvider } from "../lib/adapter/context";
import type { Interaction, Lenient, LumaretAdapter } from "../lib/adapter";
import { createWebQueryClient } from "../lib/queryKeys";
import { useInteractionLinks } from "./useInteractions";
import { useContact } from "./usePeople";

afterEach(cleanup);

function setup() {
  const asked: string[] = [];
  const answer = (kind: string) => vi.fn(async (id: string) => (asked.push(`${kind} ${id}`), { id }));
  const adapter = {
    getLocalUser: async () => ({ id: "u1", name: null, email: null }),
    contacts: { get: answer("contact") },
    events: { get: answer("event") },
    actions: { get: answer("action") },
  } as unknown as LumaretAdapter;
  const client: QueryClient = createWebQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AdapterProvider value={adapter}>{children}</AdapterProvider>
    </QueryClientProvider>
  );
  return { asked, wrapper };
}

describe("an interaction's links", () => {
  it.each<[string, Lenient<Interaction> | undefined, string[]]>([
    ["nothing before the interaction is read", undefined, []],
    ["each link it has", { contact_id: "c1", event_id: "e1", action_id: "a1" }, ["contact c1", "event e1", "action a1"]],
    ["no link left empty, unset or not an id", { contact_id: "", event_id: null, action_id: 7 }, []],
  ])("asks for %s", async (_, it_, expected) => {
    const { asked, wrapper } = setup();
    const { result } = renderHook(() => useInteractionLinks(it_), { wrapper });
    await waitFor(() => expect(result.current.contact.fetchStatus).toBe("idle"));
    await waitFor(() => expect(asked.length).toBe(expected.length));
    await new Promise((r) => setTimeout(r, 20));
    expect(asked.sort()).toEqual(expected.sort());
  });

  it("shares the linked contact with the contact's own screen", async () => {
    const { asked, wrapper } = setup();
    const { result } = renderHook(() => ({ screen: useContact("c1"), links: useInteractionLinks({ id: "i1", contact_id: "c1" }) }), {
      wrapper,
    });
    await waitFor(() => expect(result.current.links.contact.data).toEqual({ id: "c1" }));
    expect(result.current.screen.data).toEqual({ id: "c1" });
    expect(asked).toEqual(["contact c1"]);
  });
});
