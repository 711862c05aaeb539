import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SearchablePicker } from "./SearchablePicker";
import { PickerEmptyState } from "./PickerEmptyState";
import { useAdapter } from "../lib/adapter/context";

afterEach(cleanup);

function Probe() {
  useAdapter();
  return null;
}

describe("shared widgets", () => {
  it("useAdapter outside the provider fails with its message", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Probe />)).toThrow(
      "useAdapter: no <AdapterProvider> in the tree. Wrap your app in <AdapterProvider value={...}>.",
    );
  });

  it("picker with no options shows the empty state, with no match the empty text", () => {
    const { rerender } = render(
      <SearchablePicker value="" onChange={() => {}} options={[]} emptyState={<PickerEmptyState kind="contact" />} />,
    );
    fireEvent.focus(screen.getByRole("combobox"));
    expect(screen.getByText("还没有联系人，先加一个吧")).toBeTruthy();
    rerender(
      <SearchablePicker
        value=""
        onChange={() => {}}
        options={[{ id: "1", label: "Alice" }]}
        emptyState={<PickerEmptyState kind="contact" />}
      />,
    );
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "zz" } });
    expect(screen.getByText("没有匹配的项")).toBeTruthy();
  });

  it("picker keys move the highlight past the drawn rows and Enter picks", () => {
    const onChange = vi.fn();
    const options = Array.from({ length: 60 }, (_, i) => ({ id: `id${i}`, label: `c${i}` }));
    render(<SearchablePicker value="" onChange={onChange} options={options} />);
    const input = screen.getByRole("combobox");
    fireEvent.focus(input);
    expect(screen.getAllByRole("option")).toHaveLength(50);
    for (let i = 0; i < 70; i++) fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("id59");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  // WebKit may end the composition before the Enter's event, which then carries only key code 229.
  it.each([
    ["the composition flag", { key: "Enter", isComposing: true }],
    ["key code 229", { key: "Enter", keyCode: 229 }],
  ])("picker leaves the Enter that confirms an input method's composition alone (%s)", (_, confirm) => {
    const onChange = vi.fn();
    const { unmount } = render(<SearchablePicker value="" onChange={onChange} options={[{ id: "z3", label: "张三" }]} />);
    const input = screen.getByRole("combobox");
    fireEvent.focus(input);
    fireEvent.keyDown(input, confirm);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith("z3");
    unmount();
  });
});
