/**
 * Navigation from outside the router (the root, the error boundary): push the entry and tell the
 * router through a popstate event, which it follows without reloading. The entry carries the
 * router's own index shape so its back/forward bookkeeping stays consistent.
 */
export function navigateOutsideRouter(to: string): void {
  const prev = window.history.state as { idx?: number } | null;
  const state = {
    usr: null,
    key: Math.random().toString(36).slice(2, 10),
    idx: (typeof prev?.idx === "number" ? prev.idx : 0) + 1,
  };
  window.history.pushState(state, "", to);
  window.dispatchEvent(new PopStateEvent("popstate", { state }));
}
