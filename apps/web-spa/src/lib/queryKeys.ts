import { QueryClient, focusManager, type QueryKey } from "@tanstack/react-query";

/** The groups of cached server state; every query of the user's records is keyed under one. */
export const GROUPS = [
  "contacts", // contact lists and pages (list, first page, by tag, Today's feed, the list's kept view)
  "contact", // one contact
  "tags",
  "interactions",
  "interaction",
  "events",
  "event",
  "actions",
  "action",
  "projects",
  "project",
  "project-contacts",
  "project-actions",
  "project-events",
  "notes", // note pages and the related-notes panels
  "note-rosters", // the records a note can link to
  "graph",
  "search",
  "archive",
] as const;
export type Group = (typeof GROUPS)[number];

/**
 * Every query key of the app. Server state of the user is keyed [group, userId, ...rest];
 * invalidating [group] or [group, userId] refreshes every query below that prefix. The others
 * belong to no user.
 */
export const queryKeys = {
  localUser: () => ["local-user"] as const,
  startupInfo: () => ["startup-info"] as const,
  cloudStatus: () => ["cloud-status"] as const,
  /** A project template's stages; they never change while the program runs. */
  projectStages: (template: string) => ["project-stages", template] as const,
  of: (group: Group, userId: string | null, ...rest: unknown[]): QueryKey => [group, userId, ...rest],
};

/** The kinds of writes the screens make. */
export type WriteKind =
  | "contact" // create, update (fields, importance, cadence, tags), delete, avatar
  | "tag" // create or delete a tag
  | "interaction" // edit or delete an interaction
  | "interaction-logged" // a new interaction: moves the contact's last interaction
  | "event"
  | "action"
  | "project"
  | "project-member"
  | "note"
  | "archive" // the sweep and unarchiving
  | "sync"; // a cloud pass may have changed anything

const RECORD_VIEWS: readonly Group[] = ["graph", "search", "note-rosters"];

/**
 * What each write makes stale: every cached group whose content or order it can change. A contact's
 * nickname shows in the rows of its interactions, events, actions and projects; a project's title
 * in its actions and events; a logged interaction moves the contact in "最近互动" and its countdown.
 */
export const STALE_AFTER: Readonly<Record<WriteKind, readonly Group[]>> = {
  contact: [
    "contacts",
    "contact",
    "interactions",
    "interaction",
    "events",
    "event",
    "actions",
    "action",
    "project-contacts",
    ...RECORD_VIEWS,
  ],
  tag: ["tags", "contacts", "contact", "project-contacts", "graph", "search"],
  interaction: ["interactions", "interaction", ...RECORD_VIEWS],
  "interaction-logged": ["interactions", "interaction", "contacts", "contact", ...RECORD_VIEWS],
  event: ["events", "event", "project-events", "archive", ...RECORD_VIEWS],
  action: ["actions", "action", "project-actions", "archive", ...RECORD_VIEWS],
  project: ["projects", "project", "project-events", "project-actions", "events", "event", "actions", "action", "archive", ...RECORD_VIEWS],
  "project-member": ["project-contacts", "graph"],
  note: ["notes", "graph", "search"],
  archive: ["archive", "actions", "action", "events", "event", "projects", "project", "project-actions", "project-events", ...RECORD_VIEWS],
  sync: GROUPS,
};

/** Marks stale, after a successful write, every cached query of the user that the write can change. */
export function markStale(client: QueryClient, userId: string | null, write: WriteKind): Promise<void> {
  return Promise.all(STALE_AFTER[write].map((g) => client.invalidateQueries({ queryKey: [g, userId] }))).then(() => undefined);
}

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
