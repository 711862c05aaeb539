import { createContext, useContext, type ReactNode } from "react";
import type { LumaretAdapter } from "./types";

const AdapterContext = createContext<LumaretAdapter | null>(null);

export function AdapterProvider({ value, children }: { value: LumaretAdapter; children: ReactNode }) {
  return <AdapterContext.Provider value={value}>{children}</AdapterContext.Provider>;
}

export function useAdapter(): LumaretAdapter {
  const a = useContext(AdapterContext);
  if (!a) {
    throw new Error("useAdapter: no <AdapterProvider> in the tree. " + "Wrap your app in <AdapterProvider value={...}>.");
  }
  return a;
}
