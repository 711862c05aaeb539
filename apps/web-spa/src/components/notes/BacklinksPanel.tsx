import { useState } from "react";
import { Link } from "react-router-dom";
import { useBacklinks } from "../../hooks/useNotes";
import type { LinkKind } from "../../lib/noteText";
import { NoteListItem } from "./NoteListItem";
import "./notes.css";

/** The notes that link a record, with a shortcut to a new note already linked to it. */
export function BacklinksPanel({ entityType, entityId }: { entityType: LinkKind; entityId: string }) {
  const [all, setAll] = useState(false);
  const q = useBacklinks(entityType, entityId);
  if (!q.data) return null;
  const list = Array.isArray(q.data) ? q.data : [];
  const newLink = (
    <Link to={`/notes/new?link_${entityType}=${encodeURIComponent(entityId)}`} className="backlinks__new">
      + 新建笔记
    </Link>
  );
  if (list.length === 0) {
    return (
      <section className="panel backlinks" aria-label="相关笔记">
        <div className="backlinks__head">
          <h3>相关笔记</h3>
          {newLink}
        </div>
        <p className="muted small">暂无笔记引用 — 点击上方按钮快速创建一条</p>
      </section>
    );
  }
  const shown = all ? list : list.slice(0, 5);
  return (
    <section className="panel backlinks" aria-label="相关笔记">
      <div className="backlinks__head">
        <h3>相关笔记（{list.length}）</h3>
        {newLink}
      </div>
      {shown.map((b) => (
        <NoteListItem key={b.note_id} id={b.note_id} title={b.note_title} snippet={b.snippet} updatedAt={b.updated_at} variant="row" />
      ))}
      {list.length > 5 ? (
        <button type="button" className="link-button backlinks__toggle" onClick={() => setAll(!all)}>
          {all ? "收起" : `展开全部（还有 ${list.length - 5} 条）`}
        </button>
      ) : null}
    </section>
  );
}
