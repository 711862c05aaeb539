import { QueryClient, focusManager, type QueryKey } from "@tanstack/react-query";

/**
 * Server state is keyed [kind, userId, ...rest]; invalidating [kind] or [kind, userId]
 * refreshes every query below that prefix.
 */
export const queryKeys = {
  localUser: () => ["local-user"] as const,
  startupInfo: () => ["startup-info"] as const,
  of: (kind: string, userId: string | null, ...rest: unknown[]): QueryKey => [kind, userId, ...rest],
};

let focusHooked = false;

/**
 * The library only watches page visibility; a desktop window also regains the focus while staying
 * visible (switching back from another program), so listen to the window's focus as well.
 */
function hookWindowFocus(): void {
  if (focusHooked || typeof window === "undefined") return;
  focusHooked = true;
  focusManager.setEventListener((handleFocus) => {
    const onFocus = () => handleFocus(true);
    const onBlur = () => handleFocus(false);
    const onVisibility = () => handleFocus(document.visibilityState === "visible");
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  });
}

export function createWebQueryClient(): QueryClient {
  hookWindowFocus();
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        refetchOnWindowFocus: true,
        retry: 1,
      },
    },
  });
}

/** Marks every cached query whose key starts with the given parts as stale and refetches active ones. */
export function invalidatePrefix(client: QueryClient, ...prefix: unknown[]): Promise<void> {
  return client.invalidateQueries({ queryKey: prefix });
}
