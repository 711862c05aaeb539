import { createContext, useContext } from "react";

export interface QuickCaptureApi {
  open: (initialText?: string) => void;
}
export interface GlobalSearchApi {
  open: (initialQuery?: string) => void;
  close: () => void;
}

export const QuickCaptureContext = createContext<QuickCaptureApi | null>(null);
export const GlobalSearchContext = createContext<GlobalSearchApi | null>(null);

export function useQuickCapture(): QuickCaptureApi {
  const v = useContext(QuickCaptureContext);
  if (!v) throw new Error("useQuickCapture must be used within AppInner");
  return v;
}

export function useGlobalSearch(): GlobalSearchApi {
  const v = useContext(GlobalSearchContext);
  if (!v) throw new Error("useGlobalSearch must be used within AppInner");
  return v;
}
