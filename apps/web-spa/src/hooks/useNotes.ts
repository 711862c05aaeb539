import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { queryOptions, useQuery } from "@tanstack/react-query";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter, Note, NoteBacklink } from "../lib/adapter";
import { queryKeys } from "../lib/queryKeys";
import { errorText } from "../lib/errorText";
import type { PickerOption } from "../lib/picker";
import { savedTitle, type LinkKind, type NoteLink } from "../lib/noteText";
import { str } from "../lib/text";
import { useFileDialogs } from "./useFileDialogs";
import { useInfiniteList } from "./useInfiniteList";
import { useUserId } from "./useLocalUser";
import { useMarkStale, useWriteThenStale } from "./useMarkStale";

/** The user's notes, newest first, loaded page by page as the list scrolls. */
export function useNotePages() {
  const adapter = useAdapter();
  const fetcher = useCallback((cursor: string | null) => adapter.notes.list(cursor), [adapter]);
  return useInfiniteList<Note>(fetcher);
}

// A record screen draws without its related notes rather than failing over them.
export const backlinksQuery = (adapter: LumaretAdapter, userId: string | null, entityType: LinkKind, entityId: string) =>
  queryOptions({
    queryKey: queryKeys.of("notes", userId, "backlinks", entityType, entityId),
    queryFn: async () => {
      try {
        return await adapter.notes.listBacklinks(entityType, entityId);
      } catch {
        return [] as NoteBacklink[];
      }
    },
    enabled: userId != null,
  });

/** The notes that link a record. */
export function useBacklinks(entityType: LinkKind, entityId: string) {
  return useQuery(backlinksQuery(useAdapter(), useUserId(), entityType, entityId));
}

export type Rosters = Record<LinkKind, PickerOption[]>;

const opt = (id: unknown, label: string, sublabel: string): PickerOption => ({ id: str(id), label, sublabel: sublabel || null });

async function safe<T>(p: Promise<T>, empty: T): Promise<T> {
  try {
    return await p;
  } catch {
    return empty;
  }
}

async function loadRosters(adapter: LumaretAdapter): Promise<Rosters> {
  const [contacts, projects, events, actions, interactions] = await Promise.all([
    safe(
      adapter.contacts.list({ limit: 500 }).then((p) => p.items),
      [],
    ),
    safe(adapter.projects.list({ archived: "false", limit: 500 }), []),
    safe(adapter.events.list({ limit: 500 }), []),
    safe(adapter.actions.list({ archived: "false", limit: 500 }), []),
    safe(adapter.interactions.list({ limit: 500 }), []),
  ]);
  const arr = <T>(v: T[]): T[] => (Array.isArray(v) ? v : []);
  return {
    contact: arr(contacts).map((c) => opt(c.id, str(c.nickname) || str(c.name) || "(无昵称)", str(c.company))),
    project: arr(projects).map((p) => opt(p.id, str(p.title), str(p.stage))),
    event: arr(events).map((e) => opt(e.id, str(e.title), str(e.start_at))),
    action: arr(actions).map((a) => opt(a.id, str(a.title), str(a.status))),
    interaction: arr(interactions).map((i) => opt(i.id, str(i.summary) || "(空)", str(i.channel) || str(i.occurred_at).slice(0, 10))),
  };
}

export const rostersQuery = (adapter: LumaretAdapter, userId: string | null) =>
  queryOptions({
    queryKey: queryKeys.of("note-rosters", userId),
    queryFn: () => loadRosters(adapter),
    enabled: userId != null,
    staleTime: 0,
  });

/** The records a note can link, asked once when a note form opens. */
export function useRosters() {
  return useQuery(rostersQuery(useAdapter(), useUserId()));
}

export interface LoadedNote {
  note: Note;
  links: NoteLink[];
}

/**
 * Reads a note with the records it links, once, for a form to fill itself from (the detail's
 * working copy, a clone); null when the note is gone. Not cached: a form keeps its own copy.
 */
export function useLoadNote() {
  const adapter = useAdapter();
  return useCallback(
    async (id: string): Promise<LoadedNote | null> => {
      const [note, ls] = await Promise.all([adapter.notes.get(id), adapter.notes.listEntityLinks(id)]);
      if (!note) return null;
      return { note, links: (ls ?? []).map((l) => ({ entity_type: String(l.entity_type), entity_id: String(l.entity_id) })) };
    },
    [adapter],
  );
}

export type NoteInput = { title: string; body: string; entity_links: NoteLink[] };

export function useNoteWrites() {
  const write = useWriteThenStale();
  return useMemo(
    () => ({
      /** Resolves once the note lists are read again, so the screen moved to finds the new note. */
      create: (input: NoteInput): Promise<Note> => write("note", (a) => a.notes.create(input)),
    }),
    [write],
  );
}

/** A note written out as a Markdown file where the person chooses; null when they cancel. */
export function useNoteExport() {
  const adapter = useAdapter();
  const userId = useUserId();
  const { chooseSavePath } = useFileDialogs();
  return useCallback(
    async (id: string, defaultName: string): Promise<string | null> => {
      const path = await chooseSavePath(defaultName);
      if (!path) return null;
      if (userId == null) throw new Error("未登录");
      await adapter.md.exportNoteAsMd(userId, id, path);
      return path;
    },
    [adapter, userId, chooseSavePath],
  );
}

export type SaveStatus = "idle" | "saving" | "saved" | "error" | "gone";
export interface NoteWork {
  title: string;
  body: string;
  links: NoteLink[];
}

export const AUTOSAVE_MS = 3000;

/**
 * The note detail's working copy. A change is saved 3 s later, Ctrl+S saves at once, leaving the
 * screen saves what is unsaved, and closing the page with unsaved changes asks first. Saves may
 * overlap: only the newest one's answer is shown, and only it marks the lists stale, without
 * waiting for them. A first load that fails leaves the copy loading. A note deleted elsewhere while
 * open is not saved again: the copy stays on screen until it is saved as a new note.
 */
export function useNoteDraft(id: string) {
  const adapter = useAdapter();
  const stale = useMarkStale();
  const load = useLoadNote();
  const [loaded, setLoaded] = useState<"loading" | "missing" | "ready">("loading");
  const [work, setWork] = useState<NoteWork>({ title: "", body: "", links: [] });
  const [status, setStatus] = useState<SaveStatus>("idle");
  const [lastSaved, setLastSaved] = useState<number | null>(null);
  // When the note was last imported from a file, if it ever was: an export says what that changes.
  const [importedAt, setImportedAt] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Set once a save finds the note deleted: what is on screen exists nowhere else.
  const [gone, setGoneState] = useState(false);
  const goneRef = useRef(false);
  // While set, leaving the screen loses the copy: the screen asks first (and clears it to go).
  const unrescued = useRef(false);
  const workRef = useRef(work);
  const dirty = useRef(false);
  const inFlight = useRef<Promise<void> | null>(null);
  const counter = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let alive = true;
    load(id)
      .then((n) => {
        if (!alive) return;
        if (!n) {
          setLoaded("missing");
          return;
        }
        const w = { title: String(n.note.title ?? ""), body: String(n.note.body ?? ""), links: n.links };
        workRef.current = w;
        setWork(w);
        setImportedAt(typeof n.note.imported_at === "string" ? n.note.imported_at : null);
        setLoaded("ready");
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [load, id]);

  const save = useCallback(async () => {
    if (timer.current) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    if (goneRef.current) return;
    const w = workRef.current;
    const mine = ++counter.current;
    dirty.current = false;
    setStatus("saving");
    const run = (async () => {
      try {
        const saved = await adapter.notes.update({ id, title: savedTitle(w.title), body: w.body, entity_links: w.links });
        if (saved == null) {
          // Deleted elsewhere: nothing was written, whichever save this was.
          goneRef.current = true;
          unrescued.current = true;
          setGoneState(true);
          dirty.current = true;
          setStatus("gone");
          setError(null);
          return;
        }
        if (mine !== counter.current) return;
        setStatus("saved");
        setLastSaved(Date.now());
        setError(null);
        void stale("note");
      } catch (e) {
        if (mine !== counter.current) return;
        dirty.current = true;
        setStatus("error");
        setError(errorText(e));
      }
    })();
    inFlight.current = run;
    await run;
  }, [adapter, id, stale]);
  const saveRef = useRef(save);
  saveRef.current = save;

  const change = (patch: Partial<NoteWork>) => {
    const w = { ...workRef.current, ...patch };
    workRef.current = w;
    setWork(w);
    dirty.current = true;
    if (timer.current) clearTimeout(timer.current);
    if (!goneRef.current) timer.current = setTimeout(() => void saveRef.current(), AUTOSAVE_MS);
  };

  /** Saves only what changed, and waits for a save already on its way. */
  const flush = async () => {
    if (dirty.current) await save();
    else await inFlight.current;
  };

  /**
   * The working copy as a new note, once this one was found deleted; the new note's id, or null
   * when the back end refused it (the copy stays, with the reason shown).
   */
  const saveAsNew = async (): Promise<string | null> => {
    const w = workRef.current;
    try {
      const note = await adapter.notes.create({ title: savedTitle(w.title), body: w.body, entity_links: w.links });
      dirty.current = false;
      unrescued.current = false;
      await stale("note");
      return note.id;
    } catch (e) {
      setError(errorText(e));
      return null;
    }
  };

  useEffect(() => {
    if (loaded !== "ready") return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
        e.preventDefault();
        void saveRef.current();
      }
    };
    const onUnload = (e: BeforeUnloadEvent) => {
      if (!dirty.current) return;
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("beforeunload", onUnload);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("beforeunload", onUnload);
    };
  }, [loaded]);
  useEffect(
    () => () => {
      if (dirty.current && !goneRef.current) void saveRef.current();
      else if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  /** Saves what is unsaved, then deletes the note; true once the lists are read again. */
  const remove = async (): Promise<boolean> => {
    await save();
    try {
      await adapter.notes.delete(id);
      dirty.current = false;
      // Deleted on purpose: nothing is left to keep.
      unrescued.current = false;
      await stale("note");
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    }
  };

  /** The status line reads as just saved (copying the note confirms the same way). */
  const showSaved = () => {
    if (goneRef.current) return;
    setLastSaved(Date.now());
    setStatus("saved");
  };

  return { loaded, work, importedAt, change, save, flush, saveAsNew, gone, unrescued, remove, showSaved, status, lastSaved, error };
}
