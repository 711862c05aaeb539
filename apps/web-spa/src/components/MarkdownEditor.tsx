import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { Annotation, EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap, lineNumbers, type KeyBinding } from "@codemirror/view";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from "react";
import {
  applyAction,
  computeStats,
  moveLines,
  SLASH_CATEGORY_LABELS,
  selectionToolbarPosition,
  slashChoices,
  slashMenuPosition,
  slashQuery,
  statsLabel,
  takeSlashChoice,
  wrapIndex,
  type Edit,
  type EditorStats,
  type SlashItem,
  type ToolbarAction,
} from "../lib/markdownEditing";
import { EditorToolbar, TOOLBAR_BUTTONS, ToolbarButtons, type ToolbarButton } from "./EditorToolbar";
import { markdownPreview } from "./markdownPreview";
import "./markdownEditor.css";

export interface MarkdownEditorProps {
  value: string;
  onChange: (text: string) => void;
  readOnly?: boolean;
  minHeight?: number;
  hideToolbar?: boolean;
  showWordCount?: boolean;
  onSave?: () => void;
  /** The editing area's accessible name, fixed when the editor is created. */
  label?: string;
}

export interface MarkdownEditorHandle {
  insertAtCursor(text: string): void;
  wrapSelection(before: string, after?: string): void;
  replaceLine(text: string): void;
  focus(): void;
  getView(): EditorView | null;
  runAction(action: ToolbarAction): void;
  scrollToLine(line: number): void;
}

// Marks a transaction that loads the screen's value, which is not reported back as a change.
const fromValue = Annotation.define<boolean>();

const byTooltip = (t: string) => TOOLBAR_BUTTONS.find((b) => b.tooltip === t)!;
const SELECTION_BUTTONS: ToolbarButton[] = [
  byTooltip("加粗 ⌘B"),
  byTooltip("斜体 ⌘I"),
  byTooltip("删除线 ⌘⇧X"),
  { ...byTooltip("行内代码 ⌘⇧E"), separatorAfter: true },
  byTooltip("链接 ⌘K"),
  { ...byTooltip("二级标题"), separatorAfter: false },
];

function dispatchEdit(view: EditorView, e: Edit | null) {
  if (e) {
    view.dispatch({
      changes: { from: e.from, to: e.to, insert: e.insert },
      selection: { anchor: e.anchor, head: e.head },
      scrollIntoView: true,
      userEvent: "input",
    });
  }
}

export function runEditorAction(view: EditorView, action: ToolbarAction) {
  const { from, to } = view.state.selection.main;
  dispatchEdit(view, applyAction(view.state.doc.toString(), from, to, action));
  view.focus();
}

interface SlashState {
  query: string;
  index: number;
  left: number;
  top: number;
}

export const MarkdownEditor = forwardRef<MarkdownEditorHandle, MarkdownEditorProps>(function MarkdownEditor(
  { value, onChange, readOnly = false, minHeight = 360, hideToolbar = false, showWordCount = true, onSave, label },
  ref,
) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const onChangeRef = useRef(onChange);
  const onSaveRef = useRef(onSave);
  onChangeRef.current = onChange;
  onSaveRef.current = onSave;
  // The last text the editor and the screen agreed on: a value equal to it needs no replacement.
  const lastText = useRef(value);
  const countsShown = showWordCount && !readOnly;
  const countsRef = useRef(countsShown);
  countsRef.current = countsShown;
  const [stats, setStats] = useState<EditorStats>(() => (countsShown ? computeStats(value) : computeStats("")));
  const [slash, setSlash] = useState<SlashState | null>(null);
  const slashRef = useRef<SlashState | null>(null);
  slashRef.current = slash;
  const [selBar, setSelBar] = useState<{ left: number; top: number } | null>(null);
  const swallowKeyUp = useRef<string | null>(null);

  const takeChoice = (view: EditorView, item: SlashItem, query: string) => {
    const pos = view.state.selection.main.head;
    dispatchEdit(view, takeSlashChoice(pos, query, item));
    setSlash(null);
    view.focus();
  };

  useEffect(() => {
    if (!host.current) return;
    const slashKeys: KeyBinding[] = [
      {
        key: "ArrowDown",
        run: () => {
          const s = slashRef.current;
          if (!s) return false;
          setSlash({ ...s, index: wrapIndex(s.index + 1, slashChoices(s.query).length) });
          swallowKeyUp.current = "ArrowDown";
          return true;
        },
      },
      {
        key: "ArrowUp",
        run: () => {
          const s = slashRef.current;
          if (!s) return false;
          setSlash({ ...s, index: wrapIndex(s.index - 1, slashChoices(s.query).length) });
          swallowKeyUp.current = "ArrowUp";
          return true;
        },
      },
      {
        key: "Enter",
        run: (view) => {
          const s = slashRef.current;
          if (!s) return false;
          const item = slashChoices(s.query)[s.index];
          if (item) takeChoice(view, item, s.query);
          swallowKeyUp.current = "Enter";
          return true;
        },
      },
      {
        key: "Escape",
        run: () => {
          if (!slashRef.current) return false;
          setSlash(null);
          swallowKeyUp.current = "Escape";
          return true;
        },
      },
    ];
    const act = (action: ToolbarAction) => (view: EditorView) => {
      runEditorAction(view, action);
      return true;
    };
    const move = (dir: -1 | 1) => (view: EditorView) => {
      const { from, to } = view.state.selection.main;
      dispatchEdit(view, moveLines(view.state.doc.toString(), from, to, dir));
      return true;
    };
    const formatting: KeyBinding[] = [
      { key: "Mod-b", run: act({ kind: "wrap", before: "**" }) },
      { key: "Mod-i", run: act({ kind: "wrap", before: "*" }) },
      { key: "Mod-k", run: act({ kind: "link" }) },
      { key: "Mod-Shift-x", run: act({ kind: "wrap", before: "~~" }) },
      { key: "Mod-Shift-h", run: act({ kind: "wrap", before: "==" }) },
      { key: "Mod-Shift-e", run: act({ kind: "wrap", before: "`" }) },
      { key: "Mod-\\", run: act({ kind: "clearFormatting" }) },
      { key: "Mod-Shift-ArrowUp", run: move(-1) },
      { key: "Mod-Shift-ArrowDown", run: move(1) },
    ];
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: value,
        extensions: [
          Prec.highest(
            keymap.of([
              {
                key: "Mod-s",
                preventDefault: true,
                run: () => {
                  onSaveRef.current?.();
                  return true;
                },
              },
            ]),
          ),
          Prec.high(keymap.of(slashKeys)),
          lineNumbers(),
          history(),
          EditorView.lineWrapping,
          EditorView.contentAttributes.of(label ? { "aria-label": label } : {}),
          EditorState.readOnly.of(readOnly),
          EditorView.editable.of(!readOnly),
          markdown({ base: markdownLanguage }),
          markdownPreview,
          keymap.of(readOnly ? [] : formatting),
          keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
          EditorView.updateListener.of((u) => {
            if (!u.docChanged) return;
            if (u.transactions.some((t) => t.annotation(fromValue))) return;
            const text = u.state.doc.toString();
            lastText.current = text;
            if (countsRef.current) setStats(computeStats(text));
            onChangeRef.current(text);
          }),
        ],
      }),
    });
    viewRef.current = view;
    return () => {
      view.destroy();
      viewRef.current = null;
    };
    // The editor is made once; later values arrive through the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || value === lastText.current) return;
    lastText.current = value;
    if (view.state.doc.toString() === value) return;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: value }, annotations: fromValue.of(true) });
    if (countsRef.current) setStats(computeStats(value));
  }, [value]);

  useEffect(() => {
    if (countsShown) setStats(computeStats(lastText.current));
  }, [countsShown]);

  useImperativeHandle(
    ref,
    (): MarkdownEditorHandle => ({
      insertAtCursor(text) {
        const v = viewRef.current;
        if (!v) return;
        const at = v.state.selection.main.head;
        v.dispatch({ changes: { from: at, insert: text }, selection: { anchor: at + text.length }, userEvent: "input" });
      },
      wrapSelection(before, after) {
        if (viewRef.current) runEditorAction(viewRef.current, { kind: "wrap", before, after });
      },
      replaceLine(text) {
        const v = viewRef.current;
        if (!v) return;
        const line = v.state.doc.lineAt(v.state.selection.main.head);
        v.dispatch({
          changes: { from: line.from, to: line.to, insert: text },
          selection: { anchor: line.from + text.length },
          userEvent: "input",
        });
      },
      focus() {
        viewRef.current?.focus();
      },
      getView() {
        return viewRef.current;
      },
      runAction(action) {
        if (viewRef.current) runEditorAction(viewRef.current, action);
      },
      scrollToLine(line) {
        const v = viewRef.current;
        if (!v) return;
        const n = Math.min(Math.max(0, Math.floor(line)), v.state.doc.lines - 1);
        v.dispatch({ effects: EditorView.scrollIntoView(v.state.doc.line(n + 1).from, { y: "start" }) });
      },
    }),
    [],
  );

  // After each mouse or key release: open, move or close the "/" menu and the selection toolbar.
  const examine = (key?: string) => {
    const view = viewRef.current;
    if (!view || readOnly) return;
    if (key && swallowKeyUp.current === key) {
      swallowKeyUp.current = null;
      return;
    }
    const sel = view.state.selection;
    const head = sel.main.head;
    const line = view.state.doc.lineAt(head);
    const q = sel.ranges.length === 1 && sel.main.empty ? slashQuery(view.state.doc.sliceString(line.from, head)) : null;
    const vp = { width: window.innerWidth, height: window.innerHeight };
    if (q != null) {
      const c = view.coordsAtPos(head);
      if (c) {
        const pos = slashMenuPosition(c, vp);
        setSlash((old) => ({ query: q, index: old && old.query === q ? old.index : 0, ...pos }));
        setSelBar(null);
        return;
      }
    }
    setSlash(null);
    if (sel.ranges.length === 1 && !sel.main.empty) {
      const a = view.coordsAtPos(sel.main.from);
      const b = view.coordsAtPos(sel.main.to);
      if (a && b) {
        setSelBar(selectionToolbarPosition(a, b, vp));
        return;
      }
    }
    setSelBar(null);
  };

  const choices = slash ? slashChoices(slash.query) : [];

  return (
    <div className="md-editor">
      {!readOnly && !hideToolbar && <EditorToolbar onAction={(a) => viewRef.current && runEditorAction(viewRef.current, a)} />}
      <div ref={host} className="md-editor__host" style={{ minHeight }} onMouseUp={() => examine()} onKeyUp={(e) => examine(e.key)} />
      {!readOnly && selBar && !slash && (
        <div className="md-selbar" role="toolbar" aria-label="选区格式" style={{ left: selBar.left, top: selBar.top }}>
          <ToolbarButtons
            buttons={SELECTION_BUTTONS}
            onAction={(a) => {
              if (viewRef.current) runEditorAction(viewRef.current, a);
              setSelBar(null);
            }}
          />
        </div>
      )}
      {!readOnly && slash && (
        <div className="md-slash" role="listbox" aria-label="插入" style={{ left: slash.left, top: slash.top }}>
          {(["heading", "inline", "block"] as const).map((cat) => {
            const items = choices.filter((c) => c.category === cat);
            if (items.length === 0) return null;
            return (
              <div key={cat} className="md-slash__group">
                <div className="md-slash__cat">{SLASH_CATEGORY_LABELS[cat]}</div>
                {items.map((item) => {
                  const i = choices.indexOf(item);
                  return (
                    <div
                      key={item.key}
                      role="option"
                      aria-selected={i === slash.index}
                      className={"md-slash__item" + (i === slash.index ? " is-active" : "")}
                      onMouseDown={(e) => {
                        e.preventDefault();
                        if (viewRef.current) takeChoice(viewRef.current, item, slash.query);
                      }}
                    >
                      <span>{item.label}</span>
                      {item.hint && <span className="md-slash__hint">{item.hint}</span>}
                    </div>
                  );
                })}
              </div>
            );
          })}
        </div>
      )}
      {countsShown && <div className="md-editor__footer">{statsLabel(stats)}</div>}
    </div>
  );
});

export default MarkdownEditor;
