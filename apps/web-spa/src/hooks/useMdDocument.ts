import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import { useAdapter } from "../lib/adapter/context";
import type { MdImportResult, MdWriteResult } from "../lib/adapter/types";
import { errorText } from "../lib/errorText";
import { ask } from "../lib/dialogs";
import {
  afterWrite,
  conflictQuestion,
  convertedFile,
  importedNote,
  importStep,
  inexactKeptNotice,
  keptNotice,
  lastPathComponent,
  openedFile,
  parentFolder,
  readPromptAnswer,
  saveAsPlan,
  saveCheck,
  savePlan,
  staleNoteHint,
  withLineEnding,
  type ConversionFacts,
  type ConvertedFile,
  type LineEnding,
  type WritePlan,
} from "../lib/mdDocument";
import { mdEditorParams } from "../lib/mdEditorUrl";
import { useUserId } from "./useLocalUser";
import { useFileDialogs } from "./useFileDialogs";
import { useLeaveGuard } from "./useLeaveGuard";

const LEAVE_QUESTION = "当前文件有未保存的修改，离开将丢失这些修改。确定离开吗？";

/**
 * The document the Markdown editor has open, named by the address: `path`, the Markdown file, and
 * for a converted document `external_path`, the file it was converted from. Opens it, keeps its
 * text, saves it (asking before replacing a file changed on disk), and copies it to the notes.
 */
export function useMdDocument() {
  const adapter = useAdapter();
  const userId = useUserId();
  const navigate = useNavigate();
  const dialogs = useFileDialogs();
  const [params, setParams] = useSearchParams();
  const path = params.get("path") ?? "";
  const externalPath = params.get("external_path") ?? "";

  const [content, setContent] = useState("");
  const contentRef = useRef("");
  // The text as it was opened or converted: the preview shows it without waiting for a pause.
  const [openedText, setOpenedText] = useState<string | null>(null);
  const [sizeBytes, setSizeBytes] = useState(0);
  const [encoding, setEncoding] = useState("");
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
  const [unwritten, setUnwrittenState] = useState(false);
  const unwrittenRef = useRef(false);
  // The file's modification time when it was read or last written by us; a save sends it so a
  // newer file on disk is not overwritten unasked.
  const mtimeRef = useRef<number | null>(null);
  // Whether the open file's text gives back its bytes, and the line end its lines use: a file that
  // did not open exactly is not saved over unasked, and an edit keeps a CR LF file CR LF.
  const exactRef = useRef(true);
  const lineEndingRef = useRef<LineEnding>("\n");
  const loadSeq = useRef(0);
  // The path a save-as is about to open, whose notice outlives the opening.
  const infoFor = useRef<string | null>(null);
  // The Markdown file just opened, once read and listed as recent: the import-status hint is for it.
  const [hintFor, setHintFor] = useState<string | null>(null);

  const setDirty = useCallback((d: boolean) => {
    dirtyRef.current = d;
    setDirtyState(d);
  }, []);
  const setUnwritten = useCallback((u: boolean) => {
    unwrittenRef.current = u;
    setUnwrittenState(u);
  }, []);
  const showText = useCallback((t: string) => {
    contentRef.current = t;
    setContent(t);
    setOpenedText(t);
  }, []);
  // A converted text replaces whatever was there, edits included, and is not on disk yet.
  const showConverted = useCallback(
    (c: ConvertedFile) => {
      showText(c.text);
      setSizeBytes(c.sizeBytes);
      setDirty(false);
      setUnwritten(true);
      setFacts(c.facts);
    },
    [showText, setDirty, setUnwritten],
  );

  // Opening reads the file (or converts the document) once per address; the local user, who may be
  // known only later, matters only to the hint below.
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
    setHintFor(null);
    (async () => {
      try {
        if (externalPath) {
          const r = await adapter.md.convertExternalFile(externalPath);
          if (!current()) return;
          showConverted(convertedFile(r));
          setEncoding("utf-8");
          mtimeRef.current = null;
          exactRef.current = true;
          lineEndingRef.current = "\n";
          await adapter.md.addRecentFile(path);
          return;
        }
        const f = openedFile(await adapter.md.readFile(path));
        if (!current()) return;
        showText(f.text);
        setSizeBytes(f.sizeBytes);
        setEncoding(f.encoding);
        mtimeRef.current = f.mtime;
        exactRef.current = f.lossless;
        lineEndingRef.current = f.lineEnding;
        setDirty(false);
        if (f.warning) setError(f.warning);
        await adapter.md.addRecentFile(path);
        if (current()) setHintFor(path);
      } catch (e) {
        if (current()) setError("打开失败: " + errorText(e));
      }
    })();
  }, [adapter, path, externalPath, showText, showConverted, setDirty, setUnwritten]);

  // A note imported from this file may lag behind it. The status is only a hint: the file is open
  // either way, and an answer for a file no longer open is dropped.
  useEffect(() => {
    if (!hintFor || !userId) return;
    let live = true;
    adapter.md.checkImportStatus(userId, hintFor).then(
      (s) => {
        const hint = staleNoteHint(s);
        if (live && hint) setNotice(hint);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [adapter, hintFor, userId]);

  // A converted text not yet written is as unsaved as an edit: leaving asks about both, and agreeing
  // to leave lets both go.
  const unsavedRef = useMemo(
    () => ({
      get current() {
        return dirtyRef.current || unwrittenRef.current;
      },
      set current(v: boolean) {
        dirtyRef.current = v;
        unwrittenRef.current = v;
      },
    }),
    [],
  );
  useLeaveGuard(unsavedRef, LEAVE_QUESTION);

  const edit = useCallback(
    (t: string) => {
      contentRef.current = t;
      setContent(t);
      if (!dirtyRef.current) setDirty(true);
    },
    [setDirty],
  );

  // Writes the text as planned; a write that met a newer file on disk is repeated unguarded only when
  // the user agrees. Answers null when the user keeps the file a fresh write would have replaced.
  const write = async (plan: WritePlan): Promise<MdWriteResult | null> => {
    const enc = encoding === "" ? null : encoding;
    // Unedited, the text is the file's own, line ends and all.
    const text = dirtyRef.current ? withLineEnding(contentRef.current, lineEndingRef.current) : contentRef.current;
    try {
      return await adapter.md.writeFile(plan.target, text, enc, plan.expected);
    } catch (e) {
      const question = conflictQuestion(plan, e);
      if (question == null) throw e;
      if (!(await ask(question))) {
        if (plan.fresh) return null;
        throw e;
      }
      return await adapter.md.writeFile(plan.target, text, enc, null);
    }
  };

  const save = async () => {
    if (!path || saving) return;
    setSaving(true);
    setKept(null);
    try {
      const check = saveCheck(path, encoding, exactRef.current, dirtyRef.current || unwritten);
      if (check.kind === "keep") {
        setInfo(check.info);
        return;
      }
      if (check.kind === "ask" && !(await ask(check.question))) {
        setKept(inexactKeptNotice(path));
        return;
      }
      const written = contentRef.current;
      const r = await write(savePlan(path, externalPath, mtimeRef.current));
      if (r == null) {
        setKept(keptNotice(path));
        return;
      }
      const w = afterWrite("save", r, path, mtimeRef.current);
      setSizeBytes(w.sizeBytes);
      mtimeRef.current = w.mtime;
      exactRef.current = true;
      // A file of no known encoding was written as UTF-8, which it now is.
      if (encoding === "unknown") setEncoding("utf-8");
      // Text typed while the write ran is still unsaved.
      setDirty(contentRef.current !== written);
      setUnwritten(false);
      setInfo(w.info);
    } catch (e) {
      setError("保存失败: " + errorText(e));
    } finally {
      setSaving(false);
    }
  };
  // Ctrl+S saves wherever the focus is on the screen (the editor, a bar, or none after a question).
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "s") {
        e.preventDefault();
        void saveRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const saveAs = async () => {
    if (!path) return;
    try {
      const target = await dialogs.chooseSavePath(lastPathComponent(path), parentFolder(path));
      if (target == null) return;
      // A save-as never asks about replacing, so it answers or throws.
      const r = (await write(saveAsPlan(target)))!;
      const w = afterWrite("save-as", r, target, mtimeRef.current);
      setKept(null);
      setSizeBytes(w.sizeBytes);
      mtimeRef.current = w.mtime;
      setDirty(false);
      setUnwritten(false);
      setInfo(w.info);
      await adapter.md.addRecentFile(target);
      infoFor.current = target;
      setParams({ path: target });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const open = async () => {
    try {
      const chosen = await dialogs.chooseOpenPath();
      if (chosen == null) return;
      setParams(mdEditorParams(chosen));
    } catch (e) {
      setError(errorText(e));
    }
  };

  const reconvert = async () => {
    if (!externalPath) return;
    try {
      showConverted(convertedFile(await adapter.md.convertExternalFile(externalPath)));
      setInfo("已从原文件重新转换（未保存到磁盘）");
    } catch (e) {
      setError("重新转换失败: " + errorText(e));
    }
  };

  const finishImport = (r: MdImportResult) => {
    const done = importedNote(r);
    setInfo(done.info);
    navigate("/notes/" + done.noteId);
  };

  const importToLibrary = async () => {
    if (!path || !userId) return;
    try {
      const s = await adapter.md.checkImportStatus(userId, path);
      const base = { user_id: userId, path, title: null, body: contentRef.current };
      const step = importStep(s);
      if (step.kind === "create") {
        finishImport(await adapter.md.importToLibrary({ ...base, mode: "create", existing_note_id: null }));
        return;
      }
      if (step.kind === "current") {
        setInfo(step.info);
        return;
      }
      const choice = readPromptAnswer(window.prompt(step.question, "update"));
      if (choice.kind === "quiet") return;
      if (choice.kind === "unknown") {
        setError("未知选项: " + choice.answer);
        return;
      }
      finishImport(await adapter.md.importToLibrary({ ...base, mode: choice.mode, existing_note_id: step.noteId }));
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

  return {
    path,
    externalPath,
    hasUser: Boolean(userId),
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
    dismissError: () => setError(null),
    dismissInfo: () => setInfo(null),
    dismissKept: () => setKept(null),
    dismissNotice: () => setNotice(null),
  };
}
