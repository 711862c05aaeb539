import { useCallback } from "react";
import { useAdapter } from "../lib/adapter/context";
import type { LumaretAdapter } from "../lib/adapter";
import type { WriteKind } from "../lib/queryKeys";
import { useUserId } from "./useLocalUser";
import { useMarkStale } from "./useMarkStale";

export type CreateKind = "project" | "event" | "action" | "note" | "interaction";

export interface GraphCenter {
  type: string;
  id: string;
}

/** The quick form's fields by name, as typed. */
export type QuickFields = Record<string, string>;

const STALE_KIND: Record<CreateKind, WriteKind> = {
  project: "project",
  event: "event",
  action: "action",
  note: "note",
  interaction: "interaction-logged",
};

/** A datetime-local value as UTC text with milliseconds and "Z". */
function localToUtc(value: string): string {
  const t = value ? new Date(value) : null;
  if (!t || Number.isNaN(t.getTime())) throw new Error("无效的开始时间");
  return t.toISOString();
}

async function createRecord(adapter: LumaretAdapter, kind: CreateKind, userId: string, center: GraphCenter, f: QuickFields) {
  const title = (f.title ?? "").trim();
  switch (kind) {
    case "project": {
      const p = await adapter.projects.create({ user_id: userId, title, template: f.template || "general" });
      if (p?.id) await adapter.projectContacts.add(String(p.id), center.id, null).catch(() => undefined);
      return p?.id;
    }
    case "event": {
      const start_at = localToUtc(f.start ?? "");
      const e = await adapter.events.create({
        user_id: userId,
        title,
        type: f.type || "meeting",
        start_at,
        contact_id: center.id,
        project_id: null,
      });
      return e?.id;
    }
    case "action": {
      const a = await adapter.actions.create({
        user_id: userId,
        title,
        priority: Number(f.priority || 2),
        status: "open",
        contact_id: center.id,
        project_id: null,
      });
      return a?.id;
    }
    case "note": {
      const n = await adapter.notes.create({
        title,
        body: f.body ?? "",
        entity_links: [{ entity_type: "contact", entity_id: center.id }],
      });
      return n?.id;
    }
    case "interaction": {
      const summary = (f.summary ?? "").trim();
      const channel = (f.channel ?? "").trim();
      const i = await adapter.interactions.create({
        user_id: userId,
        summary: summary || "快速记录",
        channel: channel || null,
        occurred_at: new Date().toISOString(),
        contact_id: center.id,
        action_id: null,
        event_id: null,
      });
      return i?.id;
    }
  }
}

/**
 * Creates a record of one kind tied to the graph's centre; answers its id ("" when the back end
 * gave none) once the lists it changes are read again. A project's join of the centre may fail
 * without failing the creation.
 */
export function useGraphQuickCreate() {
  const adapter = useAdapter();
  const userId = useUserId();
  const stale = useMarkStale();
  return useCallback(
    async (kind: CreateKind, center: GraphCenter, fields: QuickFields): Promise<string> => {
      if (!userId) throw new Error("未登录");
      const id = await createRecord(adapter, kind, userId, center, fields);
      await Promise.all([stale(STALE_KIND[kind]), kind === "project" ? stale("project-member") : undefined]);
      return String(id ?? "");
    },
    [adapter, userId, stale],
  );
}
