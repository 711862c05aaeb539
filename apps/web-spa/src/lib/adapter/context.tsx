import { createContext, useContext, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import type { LumaretAdapter, LocalUser } from "./types";
import { queryKeys } from "../queryKeys";

const AdapterContext = createContext<LumaretAdapter | null>(null);

export function AdapterProvider({ value, children }: { value: LumaretAdapter; children: ReactNode }) {
  return <AdapterContext.Provider value={value}>{children}</AdapterContext.Provider>;
}

export function useAdapter(): LumaretAdapter {
  const a = useContext(AdapterContext);
  if (!a) {
    throw new Error(
      "useAdapter: no <AdapterProvider> in the tree. " + "Wrap your app in <AdapterProvider value={...}>.",
    );
  }
  return a;
}

export function useLocalUser() {
  const adapter = useAdapter();
  return useQuery<LocalUser>({
    queryKey: queryKeys.localUser(),
    queryFn: () => adapter.takeBootLocalUser?.() ?? adapter.getLocalUser(),
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
}

export function useUserId(): string | null {
  const q = useLocalUser();
  return q.isError ? null : (q.data?.id ?? null);
}

export function useIsAuthed(): boolean {
  return useUserId() != null;
}
