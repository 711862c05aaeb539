import { useEffect } from "react";
import { BackendEvents, listenBackend } from "../lib/adapter";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "./useLocalUser";

/**
 * Passes the back end's reminder and sync-conflict events on as page events, once the local user
 * is known. Mounted once for the whole page. It polls nothing, whatever its name says: the back
 * end's timers decide when a reminder fires, and this only relays the events they send.
 */
export function useReminderPoller(): void {
  const adapter = useAdapter();
  const userId = useUserId();
  useEffect(() => {
    if (!userId) return;
    let alive = true;
    const unlisten: Array<() => void> = [];
    adapter.notifications.requestPermission().catch((e) => console.warn("[reminders] notification permission:", e));
    try {
      unlisten.push(
        listenBackend<unknown>(BackendEvents.reminderFired, (payload) => {
          if (!alive || payload == null) return;
          window.dispatchEvent(new CustomEvent("lumaret:reminder", { detail: payload }));
        }),
      );
      unlisten.push(
        listenBackend<unknown>(BackendEvents.syncConflicts, (payload) => {
          if (!alive || !Array.isArray(payload) || payload.length === 0) return;
          window.dispatchEvent(new CustomEvent("lumaret:sync-conflicts", { detail: payload }));
        }),
      );
    } catch (e) {
      console.warn("[reminders] subscribe failed:", e);
    }
    return () => {
      alive = false;
      for (const u of unlisten) u();
    };
  }, [adapter, userId]);
}

export function ReminderPoller(): null {
  useReminderPoller();
  return null;
}
