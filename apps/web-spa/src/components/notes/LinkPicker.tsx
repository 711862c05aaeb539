import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { SearchablePicker, type PickerOption } from "../SearchablePicker";
import { useAdapter } from "../../lib/adapter/context";
import { useUserId } from "../../hooks/useLocalUser";
import { queryKeys } from "../../lib/queryKeys";
import { str } from "../../lib/text";
import { LINK_KINDS, addLink, type LinkKind, type NoteLink } from "../../lib/noteText";
import type { AnyRecord, LumaretAdapter } from "../../lib/adapter";

type Rosters = Record<LinkKind, PickerOption[]>;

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
    safe(adapter.contacts.list({ limit: 500 }).then((p) => p.items as AnyRecord[]), []),
    safe(adapter.projects.list({ archived: "false", limit: 500 }), []),
    safe(adapter.events.list({ limit: 500 }), []),
    safe(adapter.actions.list({ archived: "false", limit: 500 }), []),
    safe(adapter.interactions.list({ limit: 500 }), []),
  ]);
  const arr = (v: unknown) => (Array.isArray(v) ? (v as AnyRecord[]) : []);
  return {
    contact: arr(contacts).map((c) => opt(c.id, str(c.nickname) || str(c.name) || "(无昵称)", str(c.company))),
    project: arr(projects).map((p) => opt(p.id, str(p.title), str(p.stage))),
    event: arr(events).map((e) => opt(e.id, str(e.title), str(e.start_at))),
    action: arr(actions).map((a) => opt(a.id, str(a.title), str(a.status))),
    interaction: arr(interactions).map((i) => opt(i.id, str(i.summary) || "(空)", str(i.channel) || str(i.occurred_at).slice(0, 10))),
  };
}

/** The records a note can link, asked once when a note form opens. */
export function useRosters() {
  const adapter = useAdapter();
  const userId = useUserId();
  return useQuery({
    queryKey: queryKeys.of("note-rosters", userId),
    queryFn: () => loadRosters(adapter),
    enabled: userId != null,
    staleTime: 0,
  });
}

export function LinkPicker({ links, onChange }: { links: NoteLink[]; onChange: (links: NoteLink[]) => void }) {
  const rosters = useRosters();
  const [kind, setKind] = useState<LinkKind | null>(null);
  const labelOf = (l: NoteLink) => {
    if (!rosters.data) return "加载中…";
    const list = rosters.data[l.entity_type as LinkKind] ?? [];
    return list.find((o) => o.id === l.entity_id)?.label ?? "(已删除)";
  };
  const kindLabel = (k: string) => LINK_KINDS.find((x) => x.kind === k)?.label ?? k;
  return (
    <div className="link-picker">
      <div className="link-chips">
        {links.length === 0 ? <span className="muted small">未关联任何实体</span> : null}
        {links.map((l) => (
          <span key={`${l.entity_type}:${l.entity_id}`} className="link-chip" data-kind={l.entity_type}>
            {kindLabel(l.entity_type)} · {labelOf(l)}
            <button
              type="button"
              aria-label="移除关联"
              onClick={() => onChange(links.filter((x) => x !== l))}
            >
              ×
            </button>
          </span>
        ))}
      </div>
      <div className="link-kinds">
        {LINK_KINDS.map((k) => (
          <button key={k.kind} type="button" className="btn btn--small" aria-pressed={kind === k.kind} onClick={() => setKind(k.kind)}>
            + {k.label}
          </button>
        ))}
      </div>
      {kind ? (
        <div className="link-search" aria-label={`搜索${kindLabel(kind)}`}>
          <SearchablePicker
            key={kind}
            value=""
            options={rosters.data?.[kind] ?? []}
            placeholder={`搜索${kindLabel(kind)}…`}
            emptyText="没有匹配项"
            onChange={(id) => {
              if (id) onChange(addLink(links, { entity_type: kind, entity_id: id }));
            }}
          />
        </div>
      ) : null}
    </div>
  );
}
