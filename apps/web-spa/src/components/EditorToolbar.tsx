import { Fragment } from "react";
import type { ToolbarAction } from "../lib/markdownEditing";

export interface ToolbarButton {
  label: string;
  tooltip: string;
  action: ToolbarAction;
  separatorAfter?: boolean;
}

export const TOOLBAR_BUTTONS: ToolbarButton[] = [
  { label: "H1", tooltip: "一级标题", action: { kind: "lineApply", insert: "# " } },
  { label: "H2", tooltip: "二级标题", action: { kind: "lineApply", insert: "## " } },
  { label: "H3", tooltip: "三级标题", action: { kind: "lineApply", insert: "### " }, separatorAfter: true },
  { label: "B", tooltip: "加粗 ⌘B", action: { kind: "wrap", before: "**" } },
  { label: "I", tooltip: "斜体 ⌘I", action: { kind: "wrap", before: "*" } },
  { label: "S", tooltip: "删除线 ⌘⇧X", action: { kind: "wrap", before: "~~" } },
  { label: "M", tooltip: "高亮 ⌘⇧H", action: { kind: "wrap", before: "==" } },
  { label: "</>", tooltip: "行内代码 ⌘⇧E", action: { kind: "wrap", before: "`" } },
  { label: "{}", tooltip: "代码块", action: { kind: "codeBlock" }, separatorAfter: true },
  { label: "🔗", tooltip: "链接 ⌘K", action: { kind: "link" } },
  { label: "🖼", tooltip: "图片", action: { kind: "image" } },
  { label: "❝", tooltip: "引用", action: { kind: "lineApply", insert: "> " } },
  { label: "•", tooltip: "无序列表", action: { kind: "lineApply", insert: "- " } },
  { label: "1.", tooltip: "有序列表", action: { kind: "lineApply", insert: "1. " } },
  { label: "☑", tooltip: "待办", action: { kind: "lineApply", insert: "- [ ] " } },
  { label: "⊞", tooltip: "表格", action: { kind: "table" }, separatorAfter: true },
  { label: "—", tooltip: "分隔线", action: { kind: "line", insert: "\n---\n" } },
  { label: "×", tooltip: "清除格式 ⌘\\", action: { kind: "clearFormatting" } },
];

export function ToolbarButtons({ buttons, onAction }: { buttons: ToolbarButton[]; onAction: (a: ToolbarAction) => void }) {
  return (
    <>
      {buttons.map((b) => (
        <Fragment key={b.tooltip}>
          <button
            type="button"
            className="md-toolbar__btn"
            title={b.tooltip}
            aria-label={b.tooltip}
            // Keeps the focus (and the selection) in the editor.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onAction(b.action)}
          >
            {b.label}
          </button>
          {b.separatorAfter && <span className="md-toolbar__sep" aria-hidden="true" />}
        </Fragment>
      ))}
    </>
  );
}

/** The formatting toolbar over a Markdown editor. */
export function EditorToolbar({ onAction }: { onAction: (a: ToolbarAction) => void }) {
  return (
    <div className="md-toolbar" role="toolbar" aria-label="格式">
      <ToolbarButtons buttons={TOOLBAR_BUTTONS} onAction={onAction} />
    </div>
  );
}
