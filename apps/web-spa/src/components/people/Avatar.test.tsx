import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Avatar } from "./Avatar";

afterEach(cleanup);

describe("Avatar", () => {
  it("without a picture shows the initials on the name's colour", () => {
    render(<Avatar name="alice" size={40} />);
    const badge = screen.getByRole("img", { name: "alice" });
    expect(badge.textContent).toBe("AL");
    expect(badge.getAttribute("title")).toBe("alice");
    expect(badge.style.fontSize).toBe("16px");
  });

  it("a picture that fails to load falls back to the initials until a new address comes", () => {
    const { container, rerender } = render(<Avatar name="bob" src="/files/gone.webp" title="Bob B" />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("alt")).toBe("bob");
    expect(container.querySelector("[title='Bob B']")).toBeTruthy();
    fireEvent.error(img);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("BO");
    rerender(<Avatar name="bob" src="/files/new.webp" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/files/new.webp");
  });

  it("an empty address and a blank name show the question mark", () => {
    const { container } = render(<Avatar name="  " src="" />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("?");
  });
});
