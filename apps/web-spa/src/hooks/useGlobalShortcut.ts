import { useEffect, useRef } from "react";
import { BackendEvents, listenBackend } from "../lib/adapter";

/**
 * Calls back at each press of the system-wide shortcut. The shell owns the key binding, so the
 * key description is informational only.
 */
export function useGlobalShortcut(_key: string, callback: () => void): void {
  const cb = useRef(callback);
  cb.current = callback;
  useEffect(() => listenBackend(BackendEvents.globalShortcut, () => cb.current()), []);
}
