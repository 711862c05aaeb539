import { useMemo, useState } from "react";
import { useNavigate } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { NoteListItem } from "../components/notes/NoteListItem";
import { useNotePages } from "../hooks/useNotes";
import { useFileDialogs } from "../hooks/useFileDialogs";
import { useScrollSentinel } from "../hooks/useScrollSentinel";
import { errorText } from "../lib/errorText";
import { mdEditorUrl } from "../lib/mdEditorUrl";
import { filterNotes, groupByDay } from "../lib/noteText";
import "../components/notes/notes.css";

export default function NotesList() {
  const { chooseOpenPath } = useFileDialogs();
  const navigate = useNavigate();
  const [filter, setFilter] = useState("");
  const list = useNotePages();
  // A filter works on the notes already loaded: the shorter list it draws must not pull more pages.
  const sentinel = useScrollSentinel(list.fetchMore, {
    enabled: filter.trim() === "",
    isLoading: list.isLoading,
    hasMore: list.hasMore,
    at: list.cursor,
  });
  const matching = useMemo(() => filterNotes(list.items, filter), [list.items, filter]);
  const groups = useMemo(() => groupByDay(matching), [matching]);
  const f = filter.trim();

  const openFile = async () => {
    try {
      const path = await chooseOpenPath();
      if (path) navigate(mdEditorUrl(path));
    } catch {
      // the dialog could not open: nothing to do
    }
  };
  const newButton = (
    <button type="button" className="btn btn--primary" onClick={() => navigate("/notes/new")}>
      + 新建笔记
    </button>
  );

  let content;
  if (list.error) {
    content = (
      <div className="banner banner--error" role="alert">
        {errorText(list.error) || "加载失败"}
      </div>
    );
  } else if (list.items.length === 0 && (list.isLoading || (list.cursor == null && list.hasMore))) {
    content = <div className="muted">加载中…</div>;
  } else if (list.items.length === 0) {
    content = (
      <div className="panel empty-state">
        <h2>还没有笔记</h2>
        <p className="muted">点上面「+ 新建笔记」开始，或在联系人/项目里点「+ 笔记」直接关联。</p>
        {newButton}
      </div>
    );
  } else {
    content = (
      <>
        <div className="note-filter">
          <input
            className="input"
            aria-label="筛选笔记"
            placeholder="筛选笔记…"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
          />
          {f ? (
            <span className="muted small">
              {matching.length} / {list.items.length}
            </span>
          ) : null}
        </div>
        {f && matching.length === 0 ? <p className="muted">没有匹配「{f}」的笔记。</p> : null}
        {groups.map((g) => (
          <section key={g.group} className="note-group">
            <h2>{g.group}</h2>
            {g.items.map((n) => (
              <NoteListItem key={n.id} id={n.id} title={n.title} body={String(n.body ?? "")} updatedAt={n.updated_at} from="/notes" />
            ))}
          </section>
        ))}
        {list.hasMore ? (
          <>
            <button type="button" className="btn btn--block" disabled={list.isLoading} onClick={() => void list.fetchMore()}>
              {list.isLoading ? "加载中…" : "加载更多"}
            </button>
            <div ref={sentinel} aria-hidden="true" style={{ height: 1 }} />
          </>
        ) : null}
      </>
    );
  }

  return (
    <div className="page notes-list">
      <PageHeader
        title="笔记"
        actions={
          <>
            <button type="button" className="btn" onClick={openFile}>
              📂 打开文件
            </button>
            {newButton}
          </>
        }
      />
      {content}
    </div>
  );
}
