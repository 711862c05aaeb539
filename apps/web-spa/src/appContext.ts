import { createContext, useContext } from "react";
import type { ToastItem } from "./components/ReminderToasts";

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

export interface ToastsApi {
  reminders: ToastItem[];
  dismiss: (id: string) => void;
}

/** The reminder toasts the root keeps; the layout's toast region draws them. */
export const ToastsContext = createContext<ToastsApi | null>(null);

export function useToasts(): ToastsApi | null {
  return useContext(ToastsContext);
}
