import { useCallback, useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { LinkPicker } from "../components/notes/LinkPicker";
import { NoteEditor, useModeShortcut, type EditMode } from "../components/notes/NoteEditor";
import { useUserId } from "../hooks/useLocalUser";
import { useLoadNote, useNoteWrites } from "../hooks/useNotes";
import { followHeading, linkQueryParams, type NoteLink } from "../lib/noteText";
import "../components/notes/notes.css";
import { errorText } from "../lib/errorText";

export default function NoteNew() {
  const userId = useUserId();
  const load = useLoadNote();
  const { create } = useNoteWrites();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [title, setTitle] = useState("");
  const [autoTitle, setAutoTitle] = useState<string | null>(null);
  const [body, setBody] = useState("");
  const [links, setLinks] = useState<NoteLink[]>(() => linkQueryParams(params));
  const [mode, setMode] = useState<EditMode>("split");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cloneFrom = params.get("clone_from");
  useModeShortcut(useCallback((f) => setMode(f), []));

  useEffect(() => {
    if (!cloneFrom || userId == null) return;
    let alive = true;
    load(cloneFrom)
      .then((n) => {
        if (!alive || !n) return;
        setBody(String(n.note.body ?? ""));
        setLinks(n.links);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [load, cloneFrom, userId]);

  const changeBody = (next: string) => {
    setBody(next);
    const r = followHeading(title, autoTitle, next);
    setTitle(r.title);
    setAutoTitle(r.auto);
  };

  const save = async () => {
    if (title.trim() === "" && body.trim() === "") {
      setError("标题或正文不能为空");
      return;
    }
    setError(null);
    setSaving(true);
    try {
      const note = await create({
        title: title.trim() || "（无标题）",
        body,
        entity_links: links,
      });
      navigate(`/notes/${note.id}`);
    } catch (e) {
      setError(errorText(e));
      setSaving(false);
    }
  };

  return (
    <div className="page note-new">
      <PageHeader
        title="新建笔记"
        back={
          <button type="button" className="link-button back-link" onClick={() => navigate("/notes")}>
            ← 返回
          </button>
        }
        actions={
          <>
            <button type="button" className="btn" onClick={() => navigate("/notes")}>
              取消
            </button>
            <button type="button" className="btn btn--primary" disabled={saving} onClick={save}>
              {saving ? "保存中…" : "保存"}
            </button>
          </>
        }
      />
      <input
        className="input note-title"
        autoFocus
        aria-label="标题"
        placeholder="标题（可选，留空则填「（无标题）」）"
        value={title}
        onChange={(e) => {
          setTitle(e.target.value);
          setAutoTitle(null);
        }}
      />
      <NoteEditor
        body={body}
        onBody={changeBody}
        mode={mode}
        onMode={setMode}
        hint="Ctrl+E 切换"
        onTemplate={(t) => {
          setBody(t.body(new Date()));
          setTitle(t.title);
          setAutoTitle(null);
        }}
      />
      <section className="note-links">
        <h3>关联实体</h3>
        <LinkPicker links={links} onChange={setLinks} />
      </section>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
