import { useCallback, useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { GraphTab } from "../components/graph/GraphTab";
import { LinkPicker } from "../components/notes/LinkPicker";
import { NoteEditor, useModeShortcut, type EditMode } from "../components/notes/NoteEditor";
import { useUserId } from "../hooks/useLocalUser";
import { useLeaveGuard } from "../hooks/useLeaveGuard";
import { useNoteDraft, useNoteExport } from "../hooks/useNotes";
import { exportFileName, exportNotice, saveStatusText, savedTitle } from "../lib/noteText";
import "../components/notes/notes.css";
import { errorText } from "../lib/errorText";
import { notify } from "../lib/dialogs";

const GONE_LEAVE_QUESTION = "这条笔记已被删除，屏幕上的内容没有保存在任何地方。离开后这些内容将丢失，确定离开吗？";

function NoteScreen({ id }: { id: string }) {
  const navigate = useNavigate();
  const [mode, setMode] = useState<EditMode>("preview");
  const [now, setNow] = useState(Date.now());
  useModeShortcut(useCallback((f) => setMode(f), []));
  const draft = useNoteDraft(id);
  const { loaded, work, importedAt, change, flush, saveAsNew, gone, remove: removeNote, showSaved, status, lastSaved, error } = draft;
  const exportNote = useNoteExport();
  useLeaveGuard(draft.unrescued, GONE_LEAVE_QUESTION);

  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);

  if (loaded === "loading")
    return (
      <div className="page">
        <PageHeader title="笔记详情" />
        <div className="muted">加载中…</div>
      </div>
    );
  if (loaded === "missing") {
    return (
      <div className="page">
        <PageHeader title="笔记详情" />
        <p>笔记不存在或已被删除。</p>
        <button type="button" className="btn" onClick={() => navigate("/notes")}>
          返回列表
        </button>
      </div>
    );
  }

  const copyMd = async () => {
    const text = `# ${savedTitle(work.title)}\n\n${work.body}`;
    try {
      await navigator.clipboard.writeText(text);
      showSaved();
    } catch {
      window.prompt("复制失败，手动复制：", text);
    }
  };
  const exportMd = async () => {
    // The export writes the stored note: an unchanged note is not saved again (its time stays).
    await flush();
    try {
      const path = await exportNote(id, exportFileName(work.title));
      if (!path) return;
      void notify(exportNotice(work.title, path, importedAt));
    } catch (e) {
      void notify("导出失败: " + errorText(e));
    }
  };
  const rescue = async () => {
    const newId = await saveAsNew();
    if (newId) navigate(`/notes/${encodeURIComponent(newId)}`);
  };
  const remove = async () => {
    if (!window.confirm("确定删除这条笔记？此操作不可恢复。")) return;
    if (await removeNote()) navigate("/notes");
  };

  return (
    <div className="page note-detail">
      <PageHeader
        title={savedTitle(work.title)}
        back={
          <button type="button" className="link-button back-link" onClick={() => navigate("/notes")}>
            ← 返回
          </button>
        }
        actions={
          <>
            <span className={"save-status muted small" + (status === "saved" ? " is-saved" : "")} role="status">
              {saveStatusText(status, lastSaved, now)}
            </span>
            <button type="button" className="btn" onClick={copyMd}>
              复制 MD
            </button>
            <button type="button" className="btn" onClick={exportMd}>
              导出 .md
            </button>
            <button type="button" className="btn" onClick={() => navigate(`/notes/new?clone_from=${encodeURIComponent(id)}`)}>
              克隆
            </button>
            <button type="button" className="btn btn--danger" onClick={remove}>
              删除
            </button>
          </>
        }
      />
      {gone ? (
        <div className="banner banner--error" role="alert">
          <span>这条笔记已在别处被删除，刚才的修改没有保存。下面的内容仍在，可以保存为一条新笔记。</span>
          <button type="button" className="btn btn--primary" onClick={() => void rescue()}>
            保存为新笔记
          </button>
        </div>
      ) : null}
      <GraphTab center={{ type: "note", id }}>
        <input
          className="input note-title"
          aria-label="标题"
          placeholder="标题"
          value={work.title}
          onChange={(e) => change({ title: e.target.value })}
        />
        <NoteEditor body={work.body} onBody={(body) => change({ body })} mode={mode} onMode={setMode} hint="Ctrl+E 切换 · 自动保存" />
        <section className="note-links">
          <h3>关联实体</h3>
          <LinkPicker links={work.links} onChange={(links) => change({ links })} />
        </section>
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
      </GraphTab>
    </div>
  );
}

export default function NoteDetail() {
  const { id = "" } = useParams();
  const userId = useUserId();
  if (userId == null)
    return (
      <div className="page">
        <PageHeader title="笔记详情" />
        <div className="muted">加载中…</div>
      </div>
    );
  return <NoteScreen key={id} id={id} />;
}
