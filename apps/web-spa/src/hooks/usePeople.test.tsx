import { afterEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { AdapterProvider } from "../lib/adapter/context";
import type { Contact, LumaretAdapter } from "../lib/adapter";
import { createWebQueryClient, markStale, type WriteKind } from "../lib/queryKeys";
import { useContact, useContactListView, useContactWrites } from "./usePeople";
import { deferred } from "../lib/deferred";

afterEach(cleanup);

function wrapperFor(client: QueryClient, adapter: Partial<LumaretAdapter> = {}) {
  const value = { getLocalUser: async () => ({ id: "u1", name: null, email: null }), ...adapter } as LumaretAdapter;
  return ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AdapterProvider value={value}>{children}</AdapterProvider>
    </QueryClientProvider>
  );
}

describe("the contact list's kept view", () => {
  // Kept under the contact lists so that whatever can change the rows or their order drops it.
  it.each<[WriteKind, string, string | null]>([
    ["contact", "u1", null],
    ["tag", "u1", null],
    ["interaction-logged", "u1", null],
    ["sync", "u1", null],
    ["interaction", "u1", "view"],
    ["event", "u1", "view"],
    ["note", "u1", "view"],
    ["contact", "u2", "view"],
  ])("after a write of kind %s by user %s the next visit finds %s", async (write, writer, found) => {
    const client = createWebQueryClient();
    const wrapper = wrapperFor(client);
    const first = renderHook(() => useContactListView<string>("u1"), { wrapper });
    expect(first.result.current.saved).toBeNull();
    act(() => first.result.current.keep("view"));
    first.unmount();
    await markStale(client, writer, write);
    const again = renderHook(() => useContactListView<string>("u1"), { wrapper });
    expect(again.result.current.saved).toBe(found);
  });
});

describe("contact writes", () => {
  const contact = { id: "c1", nickname: "老王" } as Contact;

  it("an edit answers once the contact on screen is read again; a delete at once, its screen leaving", async () => {
    const rereads = [deferred<Contact>(), deferred<Contact>()];
    let reads = 0;
    const get = vi.fn(() => (reads++ === 0 ? Promise.resolve(contact) : rereads[reads - 2].promise));
    const adapter = { contacts: { get, update: async () => contact, delete: async () => null } } as unknown as LumaretAdapter;
    const { result } = renderHook(() => ({ shown: useContact("c1"), writes: useContactWrites() }), {
      wrapper: wrapperFor(createWebQueryClient(), adapter),
    });
    await waitFor(() => expect(result.current.shown.data).toBe(contact));

    let edited = false;
    const edit = result.current.writes.update({ id: "c1", nickname: "王" }).then(() => (edited = true));
    await waitFor(() => expect(get).toHaveBeenCalledTimes(2));
    await new Promise((r) => setTimeout(r, 20));
    expect(edited).toBe(false);
    rereads[0].resolve(contact);
    await act(() => edit);

    // The deleted contact is never read back: waiting for it would show its failure before leaving.
    const waited = new Promise<never>((_, fail) => setTimeout(() => fail(new Error("the delete waited for the reread")), 500));
    await act(() => Promise.race([result.current.writes.remove("c1"), waited]));
    expect(get).toHaveBeenCalledTimes(3);
  });
});
