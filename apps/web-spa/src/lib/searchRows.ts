// Search hits as rows grouped by kind, shared by the palette and the search screen, and the
// palette's keyboard moves.
import type { SearchResults } from "./adapter/types";
import { KIND_ICONS } from "./kindIcons";
import { str } from "./text";

export type SearchKind = "contact" | "interaction" | "event" | "action" | "project" | "note";

export const SEARCH_KINDS: { kind: SearchKind; key: keyof SearchResults; title: string; icon: string; list: string }[] = [
  { kind: "contact", key: "contacts", title: "联系人", icon: KIND_ICONS.contact, list: "/contacts" },
  { kind: "interaction", key: "interactions", title: "互动", icon: KIND_ICONS.interaction, list: "/contacts" },
  { kind: "event", key: "events", title: "日程", icon: KIND_ICONS.event, list: "/calendar" },
  { kind: "action", key: "actions", title: "待办", icon: KIND_ICONS.action, list: "/actions" },
  { kind: "project", key: "projects", title: "项目", icon: KIND_ICONS.project, list: "/projects" },
  { kind: "note", key: "notes", title: "笔记", icon: KIND_ICONS.note, list: "/notes" },
];

export type KindFilter = SearchKind | "all";

export interface SearchRow {
  key: string;
  to: string;
  title: string;
  meta: string;
  archived: boolean;
  tag: string | null;
}
export interface SearchSection {
  kind: SearchKind;
  title: string;
  icon: string;
  list: string;
  rows: SearchRow[];
}

type Rec = Record<string, unknown>;

function monthDay(iso: unknown, withTime = false): string {
  const t = typeof iso === "string" ? Date.parse(iso) : NaN;
  if (Number.isNaN(t)) return "";
  const opts: Intl.DateTimeFormatOptions = { month: "numeric", day: "numeric" };
  if (withTime) Object.assign(opts, { hour: "2-digit", minute: "2-digit", hour12: false });
  return new Date(t).toLocaleString("zh-CN", opts);
}

/** A note's shown title: its title, else its first non-blank body line without leading "#", else "（无标题）". */
export function noteDisplayTitle(n: Rec): string {
  const title = str(n.title);
  if (title !== "") return title;
  for (const line of str(n.body).split(/\r?\n/)) {
    if (line.trim() === "") continue;
    const cut = line.replace(/^\s*#+\s*/, "").slice(0, 40);
    if (cut.trim() !== "") return cut;
  }
  return "（无标题）";
}

function interactionTag(source: unknown): string | null {
  if (source === "event") return "📅 来自日程";
  if (source === "action") return "✅ 来自待办";
  return null;
}

export function toRow(kind: SearchKind, r: Rec): SearchRow {
  const id = str(r.id);
  const from = "?from=/search";
  const archived = (kind === "event" || kind === "action" || kind === "project") && r.archived_at != null && r.archived_at !== "";
  switch (kind) {
    case "contact":
      return { key: id, to: `/contacts/${id}${from}`, title: str(r.nickname), meta: str(r.company), archived, tag: null };
    case "interaction":
      return {
        key: id,
        to: `/interactions/${id}`,
        title: str(r.summary),
        meta: monthDay(r.occurred_at),
        archived,
        tag: interactionTag(r.source),
      };
    case "event":
      return { key: id, to: `/events/${id}${from}`, title: str(r.title), meta: monthDay(r.start_at, true), archived, tag: null };
    case "action":
      return { key: id, to: `/actions/${id}${from}`, title: str(r.title), meta: monthDay(r.due_at), archived, tag: null };
    case "project":
      return { key: id, to: `/projects/${id}${from}`, title: str(r.title), meta: str(r.stage), archived, tag: null };
    case "note":
      return { key: id, to: `/notes/${id}${from}`, title: noteDisplayTitle(r), meta: monthDay(r.updated_at), archived, tag: null };
  }
}

/** Sections in kind order, those with hits only, narrowed to one kind unless the filter is "all". */
export function buildSections(answer: unknown, filter: KindFilter): SearchSection[] {
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  const out: SearchSection[] = [];
  for (const k of SEARCH_KINDS) {
    if (filter !== "all" && filter !== k.kind) continue;
    const list = Array.isArray(a[k.key]) ? (a[k.key] as Rec[]) : [];
    if (list.length === 0) continue;
    out.push({ kind: k.kind, title: k.title, icon: k.icon, list: k.list, rows: list.map((r) => toRow(k.kind, r)) });
  }
  return out;
}

/** Hits of all six kinds, whatever the filter. */
export function totalHits(answer: unknown): number {
  const a = (answer && typeof answer === "object" ? answer : {}) as Rec;
  return SEARCH_KINDS.reduce((n, k) => n + (Array.isArray(a[k.key]) ? (a[k.key] as unknown[]).length : 0), 0);
}

export type PaletteMove = { type: "close" } | { type: "active"; index: number | null } | { type: "open"; index: number } | null;

/** What a key pressed inside the palette does, given the active item and the number of items. */
export function paletteKey(key: string, active: number | null, count: number): PaletteMove {
  if (key === "Escape") return { type: "close" };
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return { type: "active", index: active == null ? 0 : Math.min(active + 1, count - 1) };
    case "ArrowUp":
      return { type: "active", index: active == null ? 0 : Math.max(active - 1, 0) };
    case "Enter":
      return { type: "open", index: active ?? 0 };
    default:
      return null;
  }
}
