import { useEffect, useRef, useState } from "react";
import { MarkdownEditor, type MarkdownEditorHandle } from "../MarkdownEditor";
import { MarkdownView } from "../MarkdownView";
import { NOTE_TEMPLATES, outline, type NoteTemplate } from "../../lib/noteText";

export type EditMode = "edit" | "split" | "preview";
const MODES: [EditMode, string][] = [
  ["edit", "编辑"],
  ["split", "分屏"],
  ["preview", "预览"],
];
const NEXT: Record<EditMode, EditMode> = { edit: "split", split: "preview", preview: "edit" };

/** Ctrl+E (or Cmd+E, without Shift or Alt) cycles the modes. */
export function useModeShortcut(setMode: (f: (m: EditMode) => EditMode) => void) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "e") {
        e.preventDefault();
        setMode((m) => NEXT[m]);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setMode]);
}

/** Modes, outline, editor and preview of a note body. */
export function NoteEditor({
  body,
  onBody,
  mode,
  onMode,
  hint,
  onTemplate,
}: {
  body: string;
  onBody: (body: string) => void;
  mode: EditMode;
  onMode: (m: EditMode) => void;
  hint: string;
  onTemplate?: (t: NoteTemplate) => void;
}) {
  const [outlineOpen, setOutlineOpen] = useState(false);
  const editor = useRef<MarkdownEditorHandle | null>(null);
  const heads = outline(body);
  const showEditor = mode !== "preview";
  const scrollTo = (line: number) => {
    editor.current?.scrollToLine(line);
    editor.current?.focus();
  };
  return (
    <div className="note-editor-wrap">
      <div className="note-toolbar">
        <div className="note-modes" role="group" aria-label="编辑模式">
          {MODES.map(([m, label]) => (
            <button key={m} type="button" className="btn btn--small" aria-pressed={mode === m} onClick={() => onMode(m)}>
              {label}
            </button>
          ))}
        </div>
        <span className="muted small">{hint}</span>
        <button type="button" className="btn btn--small" onClick={() => setOutlineOpen(!outlineOpen)}>
          {outlineOpen ? "◀" : "▶ 目录"}
        </button>
      </div>
      {outlineOpen ? (
        <nav className="note-outline" aria-label="目录">
          <div className="small">目录 ({heads.length})</div>
          {heads.length === 0 ? <div className="muted small">暂无标题</div> : null}
          {heads.map((h) => (
            <button key={h.line} type="button" style={{ paddingLeft: (h.level - 1) * 12 }} onClick={() => scrollTo(h.line)}>
              {h.text}
            </button>
          ))}
        </nav>
      ) : null}
      {onTemplate && showEditor && body.trim() === "" ? (
        <div className="note-templates">
          <span className="muted small">快速开始：</span>
          {NOTE_TEMPLATES.map((t) => (
            <button key={t.id} type="button" className="btn btn--small" onClick={() => onTemplate(t)}>
              {t.icon} {t.title}
            </button>
          ))}
        </div>
      ) : null}
      <div className={"note-panes" + (mode === "split" ? " note-panes--split" : "")}>
        {showEditor ? (
          <div className="note-editor">
            <MarkdownEditor ref={editor} value={body} onChange={onBody} label="正文" minHeight={360} />
          </div>
        ) : null}
        {mode !== "edit" ? <MarkdownView body={body} className="note-preview" /> : null}
      </div>
    </div>
  );
}
