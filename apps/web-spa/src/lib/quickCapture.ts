/** Pure helpers of the quick-capture dialog. */

import type { ParsedQuick, QuickKind } from "./adapter/types";

export type { ParsedQuick, QuickKind };

/** The kind selector's options, in their order. */
export const QUICK_KINDS: ReadonlyArray<{ kind: QuickKind; icon: string; label: string }> = [
  { kind: "event", icon: "📅", label: "事件" },
  { kind: "interaction", icon: "💬", label: "互动" },
  { kind: "action", icon: "✅", label: "待办" },
  { kind: "note", icon: "📝", label: "笔记" },
];

export const NOTE_TITLE_UNITS = 80;

export const USER_NOT_READY = "本地用户尚未就绪，请稍候再试";

/**
 * The first `max` UTF-16 units of `s`, cut before a surrogate pair that would be split: half a pair
 * is not valid text and the back end refuses it.
 */
export function cutUtf16(s: string, max: number = NOTE_TITLE_UNITS): string {
  if (s.length <= max) return s;
  let end = max;
  const last = s.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return s.slice(0, end);
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A UTC ISO instant as the local "YYYY-MM-DDTHH:MM" of a datetime-local field; "" for none or garbage. */
export function toLocalInput(iso: string | null): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The field's local time as UTC ISO text; null for an empty or invalid entry. */
export function fromLocalInput(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(value.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
  const t = new Date(y, mo - 1, d, h, mi, s);
  if (Number.isNaN(t.getTime()) || t.getMonth() !== mo - 1 || t.getDate() !== d) return null;
  return t.toISOString();
}

export interface ContactLite {
  id: string;
  nickname?: string | null;
  name?: string | null;
}

/** Names the parser may match: each contact's nickname, then its name when not empty. */
export function contactNamesOf(contacts: ContactLite[]): string[] {
  const out: string[] = [];
  for (const c of contacts) {
    if (typeof c.nickname === "string") out.push(c.nickname);
    if (c.name) out.push(c.name);
  }
  return out;
}

export function contactOption(c: ContactLite) {
  const label = c.nickname || c.name || "?";
  return {
    id: c.id,
    label,
    sublabel: c.name && c.name !== c.nickname ? c.name : null,
    searchText: [c.nickname ?? "", c.name ?? ""].join(" "),
  };
}
