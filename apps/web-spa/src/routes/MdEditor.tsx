import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { MarkdownEditor, type MarkdownEditorHandle } from "../components/MarkdownEditor";
import { ChunkedMarkdownView, scrollViewToHeading } from "../components/ChunkedMarkdownView";
import { PageHeader } from "../components/PageHeader";
import { usePageScrollLock } from "../hooks/usePageScrollLock";
import { useDebounced } from "../hooks/useDebounced";
import { useMdDocument } from "../hooks/useMdDocument";
import { conversionNotice, countLines, isLargeFile, isUnsafeForEditor, mib, parseTocHeadings, statusText } from "../lib/mdDocument";

type ViewMode = "edit" | "preview" | "split";

const PREVIEW_DELAY_MS = 250;

export default function MdEditor() {
  usePageScrollLock();
  const navigate = useNavigate();
  const {
    path,
    externalPath,
    hasUser,
    content,
    openedText,
    sizeBytes,
    encoding,
    dirty,
    unwritten,
    saving,
    error,
    info,
    kept,
    notice,
    facts,
    edit,
    save,
    saveAs,
    open,
    reconvert,
    importToLibrary,
    reimport,
    dismissError,
    dismissInfo,
    dismissKept,
    dismissNotice,
  } = useMdDocument();
  const [view, setView] = useState<ViewMode>("split");
  const [tocOpen, setTocOpen] = useState(false);
  const editorRef = useRef<MarkdownEditorHandle>(null);
  const previewRef = useRef<HTMLDivElement>(null);

  // The preview and the outline follow the text after a pause, so typing in a large file stays quick;
  // a text just opened or converted shows at once.
  const shown = useDebounced(content, content === openedText ? 0 : PREVIEW_DELAY_MS);

  // Whole-text scans follow the preview's pause, not every keystroke; a loaded text is checked at once.
  const unsafe = useMemo(() => isUnsafeForEditor(shown), [shown]);
  const lineCount = useMemo(() => countLines(shown), [shown]);
  const headings = useMemo(() => parseTocHeadings(shown), [shown]);
  const large = isLargeFile(sizeBytes);
  const libraryTitle = !hasUser ? "需要本地用户" : large ? "文件 > 1 MB 不可入库" : "将当前内容复制到笔记库";

  const goToHeading = (index: number) => {
    const h = headings[index];
    if (!h) return;
    editorRef.current?.scrollToLine(h.line);
    if (previewRef.current) scrollViewToHeading(previewRef.current, index);
  };

  // The panes scroll inside themselves: the work area takes the window's height below the bars.
  const workRef = useRef<HTMLDivElement>(null);
  const [workHeight, setWorkHeight] = useState<number | undefined>(undefined);
  useEffect(() => {
    const fit = () => {
      const el = workRef.current;
      if (!el) return;
      setWorkHeight(Math.max(240, window.innerHeight - el.getBoundingClientRect().top - 48));
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [error, info, notice, facts, large, unsafe]);

  const conv = facts && externalPath ? conversionNotice(externalPath, path, facts) : null;
  const showEditor = view !== "preview";
  const showPreview = view !== "edit";

  return (
    <div className="page md-screen">
      <PageHeader title="Markdown 编辑器" />
      <div className="md-screen__bar">
        <button type="button" className="btn" onClick={open}>
          📂 打开 .md
        </button>
        <button type="button" className="btn btn--primary" onClick={() => void save()} disabled={!path || !(dirty || unwritten) || saving}>
          💾 保存
        </button>
        <button type="button" className="btn" onClick={() => void saveAs()} disabled={!path}>
          💾 另存为
        </button>
        <span className="md-screen__status" data-testid="md-status">
          {statusText(path, sizeBytes, encoding, dirty)}
        </span>
        <span className="md-screen__tabs" role="group" aria-label="视图">
          {(
            [
              ["edit", "编辑"],
              ["preview", "预览"],
              ["split", "分屏"],
            ] as const
          ).map(([v, label]) => (
            <button key={v} type="button" className="btn btn--small" aria-pressed={view === v} onClick={() => setView(v)}>
              {label}
            </button>
          ))}
        </span>
        <button
          type="button"
          className="btn"
          title={libraryTitle}
          disabled={!path || !hasUser || large}
          onClick={() => void importToLibrary()}
        >
          📥 转存为笔记
        </button>
        <button type="button" className="btn" onClick={() => navigate(-1)}>
          返回
        </button>
      </div>

      {large && (
        <div className="md-screen__notice md-screen__notice--warn" role="status">
          {"⚠️ "}文件较大 ({mib(sizeBytes)} MB)，可能影响性能；导入库按钮已禁用
        </div>
      )}
      {error && (
        <div className="md-screen__notice md-screen__notice--error" role="alert">
          <span>{error}</span>
          <button type="button" className="icon-button" aria-label="关闭" onClick={dismissError}>
            ×
          </button>
        </div>
      )}
      {info && (
        <div className="md-screen__notice md-screen__notice--info" role="status">
          <span>{info}</span>
          <button type="button" className="icon-button" aria-label="关闭" onClick={dismissInfo}>
            ×
          </button>
        </div>
      )}
      {kept && (
        <div className="md-screen__notice md-screen__notice--warn" role="status">
          <span>{kept}</span>
          <button type="button" className="btn btn--small" onClick={() => void saveAs()}>
            💾 另存为
          </button>
          <button type="button" className="icon-button" aria-label="关闭" onClick={dismissKept}>
            ×
          </button>
        </div>
      )}
      {conv && (
        <div className="md-screen__notice" role="status">
          <span>
            {conv.before}
            <code>{conv.source}</code>
            {conv.middle}
            <code>{conv.target}</code>
            {conv.after}
          </span>
          <button type="button" className="btn btn--small" title="丢弃当前未保存修改并重新从原文件转换" onClick={() => void reconvert()}>
            重新转换
          </button>
        </div>
      )}
      {notice && (
        <div className="md-screen__notice md-screen__notice--warn" role="status">
          <span>⚠️ 文件已被外部修改，笔记「{notice.title}」可能落后</span>
          <button type="button" className="btn btn--small" onClick={() => void reimport()}>
            重新导入
          </button>
          <button type="button" className="icon-button" aria-label="关闭" onClick={dismissNotice}>
            ×
          </button>
        </div>
      )}

      <div className="md-screen__work" ref={workRef} style={{ height: workHeight, flex: workHeight ? "none" : undefined }}>
        {tocOpen ? (
          <nav className="md-screen__toc" aria-label="文档目录">
            <div style={{ display: "flex", justifyContent: "space-between" }}>
              <strong>目录 ({headings.length})</strong>
              <button type="button" className="btn btn--small" title="收起目录" aria-label="收起目录" onClick={() => setTocOpen(false)}>
                ◀
              </button>
            </div>
            {headings.length === 0 ? (
              <div>暂无标题</div>
            ) : (
              headings.map((h, i) => (
                <button
                  key={`${h.line}`}
                  type="button"
                  className="md-toc__entry"
                  title={`跳到第 ${h.line + 1} 行`}
                  style={{
                    paddingLeft: 4 + (h.level - 1) * 12,
                    fontWeight: h.level === 1 ? 700 : undefined,
                    fontSize: h.level === 1 ? 14 : undefined,
                  }}
                  onClick={() => goToHeading(i)}
                >
                  {h.text}
                </button>
              ))
            )}
          </nav>
        ) : (
          <button type="button" className="btn btn--small" title="展开目录" aria-label="展开目录" onClick={() => setTocOpen(true)}>
            ▶ 目录
          </button>
        )}
        {showEditor && (
          <div className="md-screen__pane">
            {unsafe ? (
              <>
                <div className="md-screen__notice md-screen__notice--warn">
                  <span>
                    ⚠️ 内容过大或存在超长行，已切换为<b>只读</b>纯文本预览，以免编辑器崩溃。
                  </span>
                </div>
                <textarea className="md-screen__plain" readOnly value={content} aria-label="只读内容" />
              </>
            ) : (
              <MarkdownEditor ref={editorRef} value={content} onChange={edit} showWordCount={false} minHeight={200} />
            )}
          </div>
        )}
        {showPreview && (
          <div className="md-screen__pane">
            {view === "preview" && unsafe && (
              <div className="md-screen__notice md-screen__notice--warn">⚠️ 内容过大或存在超长行，预览渲染可能较慢或无响应。</div>
            )}
            <div className="md-screen__preview" data-testid="md-preview">
              {shown.trim() === "" ? (
                <div className="md-screen__empty">{path ? "空文件" : "选择文件后预览将显示在此"}</div>
              ) : (
                <ChunkedMarkdownView ref={previewRef} source={shown} />
              )}
            </div>
          </div>
        )}
      </div>

      <div className="md-screen__footer">
        <span>行: {lineCount}</span>
        <span>字符: {content.length}</span>
        <span>编辑器态 · 不会同步到云端</span>
      </div>
    </div>
  );
}
