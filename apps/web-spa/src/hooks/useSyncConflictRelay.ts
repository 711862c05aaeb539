import { useEffect } from "react";
import { BackendEvents, listenBackend } from "../lib/adapter";
import { useUserId } from "../lib/adapter/context";
import { conflictList } from "../lib/cloudSync";

/**
 * Hands the back end's conflict event on to the page as an event of the same name, once the local
 * user is known; an event without conflicts is dropped.
 */
export function useSyncConflictRelay(): void {
  const userId = useUserId();
  useEffect(() => {
    if (userId == null) return;
    return listenBackend<unknown>(BackendEvents.syncConflicts, (payload) => {
      const list = conflictList(payload);
      if (list) window.dispatchEvent(new CustomEvent(BackendEvents.syncConflicts, { detail: list }));
    });
  }, [userId]);
}
