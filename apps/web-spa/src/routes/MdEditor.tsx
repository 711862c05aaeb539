import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useBlocker, useNavigate, useSearchParams } from "react-router-dom";
import { MarkdownEditor, type MarkdownEditorHandle } from "../components/MarkdownEditor";
import { ChunkedMarkdownView, scrollViewToHeading } from "../components/ChunkedMarkdownView";
import { PageHeader } from "../components/PageHeader";
import { usePageScrollLock } from "../hooks/usePageScrollLock";
import { useDebounced } from "../hooks/useDebounced";
import { useAdapter } from "../lib/adapter/context";
import { useUserId } from "../hooks/useLocalUser";
import type { AnyRecord } from "../lib/adapter/types";
import { errorText } from "../lib/errorText";
import { ask } from "../lib/dialogs";
import {
  conversionNotice,
  countLines,
  extensionOf,
  isExternalChangeError,
  isLargeFile,
  isUnsafeForEditor,
  kib,
  lastPathComponent,
  mib,
  keptNotice,
  NO_FILE_YET,
  OVERWRITE_QUESTION,
  parseTocHeadings,
  replaceQuestion,
  readPromptAnswer,
  reimportPrompt,
  statusText,
  utf8Length,
} from "../lib/mdDocument";
import { siblingMdPath } from "../lib/mdEditorUrl";

type ViewMode = "edit" | "preview" | "split";

interface ConversionFacts {
  source_format?: string;
  fallback_used?: boolean;
  fallback_reason?: string | null;
}

const LEAVE_QUESTION = "当前文件有未保存的修改，离开将丢失这些修改。确定离开吗？";
const PREVIEW_DELAY_MS = 250;

export default function MdEditor() {
  usePageScrollLock();
  const adapter = useAdapter();
  const userId = useUserId();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const path = params.get("path") ?? "";
  const externalPath = params.get("external_path") ?? "";

  const [content, setContent] = useState("");
  const contentRef = useRef("");
  const [sizeBytes, setSizeBytes] = useState(0);
  const [encoding, setEncoding] = useState("");
  const [view, setView] = useState<ViewMode>("split");
  const [tocOpen, setTocOpen] = useState(false);
  const [dirty, setDirtyState] = useState(false);
  const dirtyRef = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  // Set when the user declined to replace an existing file: the bar offers to save elsewhere.
  const [kept, setKept] = useState<string | null>(null);
  const [notice, setNotice] = useState<{ note_id: string; title: string } | null>(null);
  const [facts, setFacts] = useState<ConversionFacts | null>(null);
  const [saving, setSaving] = useState(false);
  // A converted text not yet written to its Markdown file: it can be saved although nothing was edited.
  const [unwritten, setUnwritten] = useState(false);
  // The file's modification time when it was read or last written by us; a save sends it so a
  // newer file on disk is not overwritten unasked.
  const mtimeRef = useRef<number | null>(null);
  const loadSeq = useRef(0);
  // The path a save-as is about to open, whose notice outlives the opening.
  const infoFor = useRef<string | null>(null);
  const editorRef = useRef<MarkdownEditorHandle>(null);
  const previewRef = useRef<HTMLDivElement>(null);

  const setDirty = (d: boolean) => {
    dirtyRef.current = d;
    setDirtyState(d);
  };
  const setText = (t: string) => {
    contentRef.current = t;
    setContent(t);
  };

  // The preview and the outline follow the text after a pause, so typing in a large file stays quick;
  // a text just opened or converted shows at once.
  const opened = useRef<string | null>(null);
  const shown = useDebounced(content, content === opened.current ? 0 : PREVIEW_DELAY_MS);
  const showNow = (t: string) => {
    opened.current = t;
  };

  const convert = useCallback((src: string) => adapter.md.convertExternalFile(src), [adapter]);

  useEffect(() => {
    if (!path) return;
    const seq = ++loadSeq.current;
    const current = () => seq === loadSeq.current;
    // Another file: the notes about the last one go, except the save-as notice of the file it wrote.
    setNotice(null);
    setFacts(null);
    setError(null);
    if (infoFor.current !== path) setInfo(null);
    infoFor.current = null;
    setKept(null);
    setUnwritten(false);
    (async () => {
      try {
        if (externalPath) {
          const r = await convert(externalPath);
          if (!current()) return;
          const md = String(r.markdown ?? "");
          setText(md);
          showNow(md);
          setSizeBytes(utf8Length(md));
          setEncoding("utf-8");
          setDirty(false);
          setUnwritten(true);
          mtimeRef.current = null;
          setFacts({
            source_format: r.source_format as string | undefined,
            fallback_used: Boolean(r.fallback_used),
            fallback_reason: (r.fallback_reason as string | null | undefined) ?? null,
          });
          await adapter.md.addRecentFile(path);
          return;
        }
        const r = await adapter.md.readFile(path);
        if (!current()) return;
        const text = String(r.content ?? "");
        setText(text);
        showNow(text);
        setSizeBytes(Number(r.size_bytes ?? 0));
        setEncoding(String(r.encoding ?? ""));
        mtimeRef.current = typeof r.mtime_unix_ms === "number" ? r.mtime_unix_ms : null;
        setDirty(false);
        if (r.had_replacement_chars === true) {
          setError("解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码");
        }
        await adapter.md.addRecentFile(path);
        if (userId) {
          try {
            const s = await adapter.md.checkImportStatus(userId, path);
            if (current() && s.reimport_needed && s.note_id) {
              setNotice({ note_id: String(s.note_id), title: String(s.note_title ?? "") });
            }
          } catch {
            // The status is only a hint; the file is open either way.
          }
        }
      } catch (e) {
        if (current()) setError("打开失败: " + errorText(e));
      }
    })();
  }, [adapter, convert, path, externalPath, userId]);

  // Unsaved text is never dropped silently: neither by closing the window nor by leaving the screen.
  useEffect(() => {
    const onUnload = (e: BeforeUnloadEvent) => {
      if (!dirtyRef.current) return;
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", onUnload);
    return () => window.removeEventListener("beforeunload", onUnload);
  }, []);
  const blocker = useBlocker(
    ({ currentLocation, nextLocation }) =>
      dirtyRef.current &&
      (currentLocation.pathname !== nextLocation.pathname || currentLocation.search !== nextLocation.search),
  );
  const asking = useRef(false);
  useEffect(() => {
    if (blocker.state !== "blocked" || asking.current) return;
    asking.current = true;
    void ask(LEAVE_QUESTION).then(
      (yes) => {
        asking.current = false;
        if (yes) {
          dirtyRef.current = false;
          blocker.proceed();
        } else blocker.reset();
      },
      () => {
        asking.current = false;
        blocker.reset();
      },
    );
  }, [blocker]);

  const onChange = useCallback((t: string) => {
    contentRef.current = t;
    setContent(t);
    if (!dirtyRef.current) setDirty(true);
  }, []);

  const write = async (target: string, expected: number | null) => {
    const enc = encoding === "" ? null : encoding;
    try {
      return await adapter.md.writeFile(target, contentRef.current, enc, expected);
    } catch (e) {
      if (expected == null || !isExternalChangeError(errorText(e))) throw e;
      // The file changed on disk since it was read: overwrite only when the user says so.
      if (!(await ask(OVERWRITE_QUESTION))) throw e;
      return await adapter.md.writeFile(target, contentRef.current, enc, null);
    }
  };

  // The Markdown file beside a converted document may be the user's own: the first save does not
  // replace it unasked. Answers null when the user keeps it.
  const writeConverted = async (target: string) => {
    const enc = encoding === "" ? null : encoding;
    try {
      return await adapter.md.writeFile(target, contentRef.current, enc, NO_FILE_YET);
    } catch (e) {
      if (!isExternalChangeError(errorText(e))) throw e;
      if (!(await ask(replaceQuestion(target)))) return null;
      return await adapter.md.writeFile(target, contentRef.current, enc, null);
    }
  };

  const save = async () => {
    if (!path || saving) return;
    setSaving(true);
    setKept(null);
    try {
      const written = contentRef.current;
      const r = externalPath && mtimeRef.current == null ? await writeConverted(path) : await write(path, mtimeRef.current);
      if (r == null) {
        setKept(keptNotice(path));
        return;
      }
      const size = Number(r.size_bytes ?? 0);
      setSizeBytes(size);
      if (typeof r.mtime_unix_ms === "number") mtimeRef.current = r.mtime_unix_ms;
      // Text typed while the write ran is still unsaved.
      setDirty(contentRef.current !== written);
      setUnwritten(false);
      setInfo(`已保存 (${kib(size)} KB)`);
    } catch (e) {
      setError("保存失败: " + errorText(e));
    } finally {
      setSaving(false);
    }
  };
  const saveRef = useRef(save);
  saveRef.current = save;
  const onSave = useCallback(() => void saveRef.current(), []);

  const saveAs = async () => {
    if (!path) return;
    try {
      const target = await adapter.md.saveDialog(lastPathComponent(path));
      if (target == null) return;
      const r = await write(target, null);
      setKept(null);
      setSizeBytes(Number(r.size_bytes ?? 0));
      mtimeRef.current = typeof r.mtime_unix_ms === "number" ? r.mtime_unix_ms : null;
      setDirty(false);
      setUnwritten(false);
      setInfo("已另存为: " + target);
      await adapter.md.addRecentFile(target);
      infoFor.current = target;
      setParams({ path: target });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const open = async () => {
    try {
      const chosen = await adapter.md.openDialog();
      if (chosen == null) return;
      const ext = extensionOf(chosen);
      if (ext === "md" || ext === "markdown") setParams({ path: chosen });
      else setParams({ path: siblingMdPath(chosen), external_path: chosen });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const reconvert = async () => {
    if (!externalPath) return;
    try {
      const r = await convert(externalPath);
      const md = String(r.markdown ?? "");
      setText(md);
      showNow(md);
      setSizeBytes(utf8Length(md));
      setDirty(false);
      setUnwritten(true);
      setFacts({
        source_format: r.source_format as string | undefined,
        fallback_used: Boolean(r.fallback_used),
        fallback_reason: (r.fallback_reason as string | null | undefined) ?? null,
      });
      setInfo("已从原文件重新转换（未保存到磁盘）");
    } catch (e) {
      setError("重新转换失败: " + errorText(e));
    }
  };

  const finishImport = (r: AnyRecord) => {
    const note = (r.note ?? {}) as AnyRecord;
    const noteId = String(note.id ?? r.note_id ?? "");
    setInfo(`✓ 已转存为笔记（${String(r.action ?? "")}）`);
    navigate("/notes/" + noteId);
  };

  const importToLibrary = async () => {
    if (!path || !userId) return;
    try {
      const s = await adapter.md.checkImportStatus(userId, path);
      const base = { user_id: userId, path, title: null, body: contentRef.current };
      if (!s.imported) {
        finishImport(await adapter.md.importToLibrary({ ...base, mode: "create", existing_note_id: null }));
        return;
      }
      if (!s.reimport_needed) {
        setInfo(`该文件已是最新，无需重导（已在 ${String(s.imported_at ?? "")} 导入）`);
        return;
      }
      const answer = window.prompt(
        reimportPrompt(String(s.imported_at ?? ""), s.note_title as string | null | undefined),
        "update",
      );
      const choice = readPromptAnswer(answer);
      if (choice.kind === "quiet") return;
      if (choice.kind === "unknown") {
        setError("未知选项: " + choice.answer);
        return;
      }
      finishImport(
        await adapter.md.importToLibrary({ ...base, mode: choice.mode, existing_note_id: s.note_id ?? null }),
      );
    } catch (e) {
      setError("导入失败: " + errorText(e));
    }
  };

  const reimport = async () => {
    if (!notice || !userId) return;
    try {
      await adapter.md.importToLibrary({
        user_id: userId,
        path,
        title: notice.title,
        body: contentRef.current,
        mode: "update",
      });
      setNotice(null);
      setInfo("已重新导入到笔记库");
    } catch (e) {
      setError("重新导入失败: " + errorText(e));
    }
  };

  // Whole-text scans follow the preview's pause, not every keystroke; a loaded text is checked at once.
  const unsafe = useMemo(() => isUnsafeForEditor(shown), [shown]);
  const lineCount = useMemo(() => countLines(shown), [shown]);
  const headings = useMemo(() => parseTocHeadings(shown), [shown]);
  const large = isLargeFile(sizeBytes);
  const libraryTitle = !userId ? "需要本地用户" : large ? "文件 > 1 MB 不可入库" : "将当前内容复制到笔记库";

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
        <button type="button" className="btn" onClick={open}>📂 打开 .md</button>
        <button type="button" className="btn btn--primary" onClick={() => void save()} disabled={!path || !(dirty || unwritten) || saving}>💾 保存</button>
        <button type="button" className="btn" onClick={() => void saveAs()} disabled={!path}>💾 另存为</button>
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
          disabled={!path || !userId || large}
          onClick={() => void importToLibrary()}
        >
          📥 转存为笔记
        </button>
        <button type="button" className="btn" onClick={() => navigate(-1)}>返回</button>
      </div>

      {large && (
        <div className="md-screen__notice md-screen__notice--warn" role="status">
          {"⚠️ "}文件较大 ({mib(sizeBytes)} MB)，可能影响性能；导入库按钮已禁用
        </div>
      )}
      {error && (
        <div className="md-screen__notice md-screen__notice--error" role="alert">
          <span>{error}</span>
          <button type="button" className="icon-button" aria-label="关闭" onClick={() => setError(null)}>×</button>
        </div>
      )}
      {info && (
        <div className="md-screen__notice md-screen__notice--info" role="status">
          <span>{info}</span>
          <button type="button" className="icon-button" aria-label="关闭" onClick={() => setInfo(null)}>×</button>
        </div>
      )}
      {kept && (
        <div className="md-screen__notice md-screen__notice--warn" role="status">
          <span>{kept}</span>
          <button type="button" className="btn btn--small" onClick={() => void saveAs()}>💾 另存为</button>
          <button type="button" className="icon-button" aria-label="关闭" onClick={() => setKept(null)}>×</button>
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
          <button type="button" className="btn btn--small" onClick={() => void reimport()}>重新导入</button>
          <button type="button" className="icon-button" aria-label="关闭" onClick={() => setNotice(null)}>×</button>
        </div>
      )}

      <div className="md-screen__work" ref={workRef} style={{ height: workHeight, flex: workHeight ? "none" : undefined }}>
        {tocOpen ? (
          <nav className="md-screen__toc" aria-label="文档目录">
            <div style={{ display: "flex", justifyContent: "space-between" }}>
              <strong>目录 ({headings.length})</strong>
              <button type="button" className="btn btn--small" title="收起目录" aria-label="收起目录" onClick={() => setTocOpen(false)}>◀</button>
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
              <MarkdownEditor
                ref={editorRef}
                value={content}
                onChange={onChange}
                showWordCount={false}
                onSave={onSave}
                minHeight={200}
              />
            )}
          </div>
        )}
        {showPreview && (
          <div className="md-screen__pane">
            {view === "preview" && unsafe && (
              <div className="md-screen__notice md-screen__notice--warn">
                ⚠️ 内容过大或存在超长行，预览渲染可能较慢或无响应。
              </div>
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
