import { useState } from "react";
import { SearchablePicker } from "../SearchablePicker";
import { useRosters } from "../../hooks/useNotes";
import { LINK_KINDS, addLink, type LinkKind, type NoteLink } from "../../lib/noteText";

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
            <button type="button" aria-label="移除关联" onClick={() => onChange(links.filter((x) => x !== l))}>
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
