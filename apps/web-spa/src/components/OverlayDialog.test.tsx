import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { OverlayDialog } from "./OverlayDialog";
import { useEscapeKey } from "../hooks/useEscapeKey";

afterEach(cleanup);

function EscapeProbe({ onEscape, active }: { onEscape: () => void; active: boolean }) {
  useEscapeKey(onEscape, active);
  return null;
}

describe("overlay dialog", () => {
  it("closes on Escape, the close button and the backdrop, not on other keys or inside clicks", () => {
    const onClose = vi.fn();
    const { container, unmount } = render(
      <OverlayDialog title="搜索" onClose={onClose} dataAttributes={{ "data-initial-query": "q" }}>
        <p>inside</p>
      </OverlayDialog>,
    );
    const dialog = screen.getByRole("dialog", { name: "搜索" });
    expect(dialog.getAttribute("data-initial-query")).toBe("q");

    fireEvent.click(screen.getByText("inside"));
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "关闭" }));
    fireEvent.click(container.querySelector(".overlay-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(3);

    unmount();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("listens for Escape only while active, with the latest callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<EscapeProbe onEscape={first} active={false} />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    rerender(<EscapeProbe onEscape={second} active />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});
