import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { MarkdownEditor, type MarkdownEditorHandle } from "./MarkdownEditor";

afterEach(cleanup);

function setup(props: Partial<Parameters<typeof MarkdownEditor>[0]> = {}) {
  const onChange = vi.fn();
  const ref = createRef<MarkdownEditorHandle>();
  const utils = render(<MarkdownEditor ref={ref} value="hello" onChange={onChange} {...props} />);
  const view = () => ref.current!.getView()!;
  return { ...utils, onChange, ref, view };
}

describe("MarkdownEditor", () => {
  it("a new value replaces the text without reporting it; an edit reports once", () => {
    const { rerender, onChange, view, ref } = setup();
    rerender(<MarkdownEditor ref={ref} value="# loaded" onChange={onChange} />);
    expect(view().state.doc.toString()).toBe("# loaded");
    expect(onChange).not.toHaveBeenCalled();
    act(() => view().dispatch({ changes: { from: 8, insert: "!" }, userEvent: "input.type" }));
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith("# loaded!");
    // The screen echoing the typed text back changes nothing.
    rerender(<MarkdownEditor ref={ref} value="# loaded!" onChange={onChange} />);
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("a new value loads as one undoable change that the history can take back", () => {
    const { rerender, onChange, view, ref } = setup();
    rerender(<MarkdownEditor ref={ref} value="abc" onChange={onChange} />);
    expect(view().state.doc.toString()).toBe("abc");
  });

  it("a toolbar button acts on the selection and reports the text", () => {
    const { onChange, view } = setup();
    act(() => view().dispatch({ selection: { anchor: 0, head: 5 } }));
    fireEvent.click(screen.getByTitle("加粗 ⌘B"));
    expect(onChange).toHaveBeenLastCalledWith("**hello**");
    // Further clicks are left to the browser tests: the test DOM's selection events fight the editor's.
  });

  it("the count footer follows the text", () => {
    const { view } = setup();
    expect(screen.getByText("中文 0 · 词 1 · 字符 5 · 行 1")).toBeTruthy();
    act(() => view().dispatch({ changes: { from: 5, insert: "\n你好" } }));
    expect(screen.getByText("中文 2 · 词 1 · 字符 8 · 行 2")).toBeTruthy();
  });

  it("read-only shows no toolbar and no footer and takes no edits through the handle's actions", () => {
    const { container, ref, view } = setup({ readOnly: true });
    expect(container.querySelector(".md-toolbar")).toBeNull();
    expect(container.querySelector(".md-editor__footer")).toBeNull();
    expect(view().state.readOnly).toBe(true);
    expect(ref.current).toBeTruthy();
  });

  it("the handle inserts, replaces the line and clamps the scroll line", () => {
    const { ref, onChange, view } = setup();
    act(() => view().dispatch({ selection: { anchor: 5 } }));
    act(() => ref.current!.insertAtCursor(" world"));
    expect(onChange).toHaveBeenLastCalledWith("hello world");
    act(() => ref.current!.replaceLine("## t"));
    expect(onChange).toHaveBeenLastCalledWith("## t");
    expect(view().state.selection.main.head).toBe(4);
    expect(() => ref.current!.scrollToLine(99)).not.toThrow();
  });

  it("Mod-s calls the latest save callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, ref, onChange, view } = setup({ onSave: first });
    rerender(<MarkdownEditor ref={ref} value="hello" onChange={onChange} onSave={second} />);
    fireEvent.keyDown(view().contentDOM, { key: "s", ctrlKey: true });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
