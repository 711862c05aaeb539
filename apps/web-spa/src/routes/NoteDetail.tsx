import { useCallback, useEffect, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { useQueryClient } from "@tanstack/react-query";
import { PageHeader } from "../components/PageHeader";
import { GraphTab } from "../components/graph/GraphTab";
import { LinkPicker } from "../components/notes/LinkPicker";
import { NoteEditor, useModeShortcut, type EditMode } from "../components/notes/NoteEditor";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "../hooks/useLocalUser";
import type { Note } from "../lib/adapter";
import { exportFileName, saveStatusText, savedTitle, type NoteLink } from "../lib/noteText";
import "../components/notes/notes.css";
import { markStale } from "../lib/queryKeys";
import { errorText } from "../lib/errorText";
import { notify } from "../lib/dialogs";

type Status = "idle" | "saving" | "saved" | "error";
interface Working {
  title: string;
  body: string;
  links: NoteLink[];
}

const AUTOSAVE_MS = 3000;

function NoteScreen({ id, userId }: { id: string; userId: string }) {
  const adapter = useAdapter();
  const client = useQueryClient();
  const navigate = useNavigate();
  const [loaded, setLoaded] = useState<"loading" | "missing" | "ready">("loading");
  const [, setNote] = useState<Note | null>(null);
  const [work, setWork] = useState<Working>({ title: "", body: "", links: [] });
  const [mode, setMode] = useState<EditMode>("preview");
  const [status, setStatus] = useState<Status>("idle");
  const [lastSaved, setLastSaved] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [now, setNow] = useState(Date.now());
  const workRef = useRef(work);
  const dirty = useRef(false);
  const counter = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useModeShortcut(useCallback((f) => setMode(f), []));

  useEffect(() => {
    let alive = true;
    Promise.all([adapter.notes.get(userId, id), adapter.notes.listEntityLinks(userId, id)])
      .then(([n, ls]) => {
        if (!alive) return;
        if (!n) {
          setLoaded("missing");
          return;
        }
        const w = {
          title: String(n.title ?? ""),
          body: String(n.body ?? ""),
          links: (ls ?? []).map((l) => ({ entity_type: String(l.entity_type), entity_id: String(l.entity_id) })),
        };
        workRef.current = w;
        setWork(w);
        setNote(n);
        setLoaded("ready");
      })
      // A first load that fails leaves the screen waiting.
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [adapter, id, userId]);

  const save = useCallback(async () => {
    if (timer.current) {
      clearTimeout(timer.current);
      timer.current = null;
    }
    const w = workRef.current;
    const mine = ++counter.current;
    dirty.current = false;
    setStatus("saving");
    try {
      const n = await adapter.notes.update(userId, id, { id, title: savedTitle(w.title), body: w.body, entity_links: w.links });
      if (mine !== counter.current) return;
      if (n) setNote(n);
      setStatus("saved");
      setLastSaved(Date.now());
      setError(null);
      void markStale(client, userId, "note");
    } catch (e) {
      if (mine !== counter.current) return;
      dirty.current = true;
      setStatus("error");
      setError(errorText(e));
    }
  }, [adapter, client, id, userId]);
  const saveRef = useRef(save);
  saveRef.current = save;

  const change = (patch: Partial<Working>) => {
    const w = { ...workRef.current, ...patch };
    workRef.current = w;
    setWork(w);
    dirty.current = true;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void saveRef.current(), AUTOSAVE_MS);
  };

  // Ctrl+S saves now; closing the page with unsaved changes asks first; leaving the screen saves.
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
      if (dirty.current) void saveRef.current();
      else if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);

  if (loaded === "loading") return <div className="page"><PageHeader title="笔记详情" /><div className="muted">加载中…</div></div>;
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
      setLastSaved(Date.now());
      setStatus("saved");
    } catch {
      window.prompt("复制失败，手动复制：", text);
    }
  };
  const exportMd = async () => {
    await save();
    try {
      const path = await adapter.md.saveDialog(exportFileName(work.title));
      if (!path) return;
      await adapter.md.exportNoteAsMd(userId, id, path);
      void notify(`已导出到:\n${path}\n\n文件 mtime 已设为笔记 imported_at，下次导入库走快速路径。`);
    } catch (e) {
      void notify("导出失败: " + errorText(e));
    }
  };
  const remove = async () => {
    if (!window.confirm("确定删除这条笔记？此操作不可恢复。")) return;
    await save();
    try {
      await adapter.notes.delete(userId, id);
      dirty.current = false;
      await markStale(client, userId, "note");
      navigate("/notes");
    } catch (e) {
      setError(errorText(e));
    }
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
        {error ? <p className="form-error" role="alert">{error}</p> : null}
      </GraphTab>
    </div>
  );
}

export default function NoteDetail() {
  const { id = "" } = useParams();
  const userId = useUserId();
  if (userId == null) return <div className="page"><PageHeader title="笔记详情" /><div className="muted">加载中…</div></div>;
  return <NoteScreen key={id} id={id} userId={userId} />;
}
