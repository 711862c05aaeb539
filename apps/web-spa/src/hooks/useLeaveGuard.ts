import { useEffect, useRef, type RefObject } from "react";
import { useBlocker } from "react-router-dom";
import { ask } from "../lib/dialogs";

/**
 * Unsaved work is never dropped silently: closing the window warns, and leaving the screen (another
 * address, or the same screen with other parameters) asks `question` first. `dirty` is read at the
 * moment of leaving; it is cleared when the user agrees to go.
 */
export function useLeaveGuard(dirty: RefObject<boolean>, question: string) {
  useEffect(() => {
    const onUnload = (e: BeforeUnloadEvent) => {
      if (!dirty.current) return;
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", onUnload);
    return () => window.removeEventListener("beforeunload", onUnload);
  }, [dirty]);
  const blocker = useBlocker(
    ({ currentLocation, nextLocation }) =>
      dirty.current && (currentLocation.pathname !== nextLocation.pathname || currentLocation.search !== nextLocation.search),
  );
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== "blocked" || asking.current) return;
    asking.current = true;
    void ask(question).then(
      (yes) => {
        asking.current = false;
        if (yes) {
          dirty.current = false;
          blocker.proceed();
        } else blocker.reset();
      },
      () => {
        asking.current = false;
        blocker.reset();
      },
    );
  }, [blocker, dirty, question]);
}
