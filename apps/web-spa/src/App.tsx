import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider, createBrowserRouter } from "react-router-dom";
import { createAdapter, type LumaretAdapter } from "./lib/adapter";
import { AdapterProvider, useAdapter } from "./lib/adapter/context";
import { createWebQueryClient } from "./lib/queryKeys";
import { buildRouterObjects } from "./routesConfig";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { QuickFab } from "./components/QuickFab";
import { QuickCapture } from "./components/QuickCapture";
import { SearchPalette } from "./components/SearchPalette";
import type { ToastItem } from "./components/ReminderToasts";
import { ReminderPoller } from "./hooks/useReminderPoller";
import { claimToastShared } from "./lib/planning/toasts";
import { StartupBanner } from "./components/StartupBanner";
import { GlobalSearchContext, QuickCaptureContext, ToastsContext } from "./appContext";
import { useGlobalShortcut } from "./hooks/useGlobalShortcut";
import { useDocumentHandOver } from "./hooks/useDocumentHandOver";
import { conflictAlertText, conflictList, conflictWarning } from "./lib/cloudSync";
import { notify } from "./lib/dialogs";
import { reminderToastText, type FiredReminder } from "./lib/reminderToast";

export { useGlobalSearch, useQuickCapture } from "./appContext";
export { useGlobalShortcut } from "./hooks/useGlobalShortcut";

type Router = ReturnType<typeof createBrowserRouter>;

export function Providers({ children, adapter }: { children: ReactNode; adapter?: LumaretAdapter }) {
  const [value] = useState(() => adapter ?? createAdapter());
  const [client] = useState(createWebQueryClient);
  return (
    <QueryClientProvider client={client}>
      <AdapterProvider value={value}>
        <ReminderPoller />
        {children}
      </AdapterProvider>
    </QueryClientProvider>
  );
}

function isEditableTarget(t: EventTarget | null): boolean {
  if (!(t instanceof HTMLElement)) return false;
  if (t.isContentEditable) return true;
  const tag = t.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

export function AppInner({ children }: { children: ReactNode }) {
  const adapter = useAdapter();
  const [quickOpen, setQuickOpen] = useState(false);
  const [quickText, setQuickText] = useState("");
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchQuery, setSearchQuery] = useState("");
  const [toasts, setToasts] = useState<ToastItem[]>([]);
  const seen = useRef(new Set<string>());

  const quickApi = useMemo(
    () => ({
      open: (initialText = "") => {
        setQuickText(initialText);
        setQuickOpen(true);
      },
    }),
    [],
  );
  const searchApi = useMemo(
    () => ({
      open: (initialQuery = "") => {
        setSearchQuery(initialQuery);
        setSearchOpen(true);
      },
      close: () => setSearchOpen(false),
    }),
    [],
  );

  const toggleQuick = useCallback(() => setQuickOpen((o) => !o), []);
  useGlobalShortcut("\\", toggleQuick);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || isEditableTarget(e.target)) return;
      if (e.key === "/") {
        e.preventDefault();
        setSearchOpen(true);
      } else if (e.key === "\\") {
        e.preventDefault();
        toggleQuick();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [toggleQuick]);

  useEffect(() => {
    const onReminder = (e: Event) => {
      const d = (e as CustomEvent<FiredReminder | null>).detail;
      if (!d || d.id == null || d.id === "") return;
      const id = String(d.id);
      if (seen.current.has(id)) return;
      seen.current.add(id);
      // The toast names what it reminds of, as the desktop notification does: an event's title and
      // start are read as the event stands now.
      const event = typeof d.event_id === "string" && d.event_id ? adapter.events.get(d.event_id).catch(() => null) : Promise.resolve(null);
      // Another window of the page, or this one before a reload, may have shown it already.
      void Promise.all([claimToastShared(id), event]).then(([mine, ev]) => {
        if (!mine) return;
        const item = { id, ...reminderToastText(d, ev), trigger_at: String(d.trigger_at ?? "") };
        setToasts((list) => [...list, item]);
      });
    };
    const onConflicts = (e: Event) => {
      const list = conflictList((e as CustomEvent<unknown>).detail);
      if (!list) return;
      for (const c of list) console.warn(conflictWarning(c));
      void notify(conflictAlertText(list));
    };
    window.addEventListener("lumaret:reminder", onReminder);
    window.addEventListener("lumaret:sync-conflicts", onConflicts);
    return () => {
      window.removeEventListener("lumaret:reminder", onReminder);
      window.removeEventListener("lumaret:sync-conflicts", onConflicts);
    };
  }, [adapter]);

  useDocumentHandOver();

  const dismiss = useCallback(
    (id: string) => {
      setToasts((list) => list.filter((t) => t.id !== id));
      adapter.reminders.dismiss(id).catch(() => undefined);
    },
    [adapter],
  );

  const toastsApi = useMemo(() => ({ reminders: toasts, dismiss }), [toasts, dismiss]);
  const closeQuick = useCallback(() => setQuickOpen(false), []);
  const closeSearch = useCallback(() => setSearchOpen(false), []);

  return (
    <QuickCaptureContext.Provider value={quickApi}>
      <GlobalSearchContext.Provider value={searchApi}>
        <ToastsContext.Provider value={toastsApi}>
          <StartupBanner />
          <ErrorBoundary>{children}</ErrorBoundary>
          <QuickFab onOpen={quickApi.open} />
          {quickOpen ? <QuickCapture initialText={quickText} onClose={closeQuick} /> : null}
          {searchOpen ? <SearchPalette initialQuery={searchQuery} onClose={closeSearch} /> : null}
        </ToastsContext.Provider>
      </GlobalSearchContext.Provider>
    </QuickCaptureContext.Provider>
  );
}

export function App({ router }: { router: Router }) {
  return (
    <Providers>
      <AppInner>
        <RouterProvider router={router} />
      </AppInner>
    </Providers>
  );
}

export function createAppRouter(): Router {
  return createBrowserRouter(buildRouterObjects());
}
