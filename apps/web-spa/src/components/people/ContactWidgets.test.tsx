import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { CadencePicker, ContactBadge, ImportancePicker, ReminderCountdown } from "./ContactWidgets";
import { InteractionSourceTag } from "./InteractionSourceTag";

afterEach(cleanup);

describe("contact widgets", () => {
  it("a contact never met waits for the first interaction instead of showing as overdue", () => {
    const { container } = render(<ReminderCountdown lastInteractionIso={null} importance="high" />);
    expect(container.textContent).toBe("记一笔互动后开始计时");
    cleanup();
    const low = render(<ReminderCountdown lastInteractionIso={null} importance="low" />);
    expect(low.container.textContent).toBe("");
  });

  it("the cadence picker of a low contact reads 不提醒 and ticks its last item; a preset reports its days", () => {
    const onChange = vi.fn();
    render(<CadencePicker importance="low" value={null} onChange={onChange} />);
    const badge = screen.getByTitle("调整保持联系周期");
    expect(badge.textContent).toBe("🔁 不提醒");
    fireEvent.click(badge);
    const items = screen.getAllByRole("menuitem");
    expect(items.at(-1)?.textContent).toBe("不提醒 ✓");
    fireEvent.click(screen.getByRole("menuitem", { name: "每 14 天" }));
    expect(onChange).toHaveBeenCalledWith(14);
  });

  it("an overridden cadence reads 自定义 and offers the default back", () => {
    const onChange = vi.fn();
    render(<CadencePicker importance="high" value={45} onChange={onChange} />);
    fireEvent.click(screen.getByTitle("调整保持联系周期"));
    expect(screen.getByTitle("调整保持联系周期").textContent).toBe("🔁 自定义 · 每 2 个月");
    fireEvent.click(screen.getByRole("menuitem", { name: "使用默认（每 1 个月）" }));
    expect(onChange).toHaveBeenCalledWith(null);
  });

  it("the importance picker shows an unknown word in grey and reports a choice", () => {
    const onChange = vi.fn();
    render(<ImportancePicker value="vip" onChange={onChange} />);
    const badge = screen.getByTitle("切换重要度");
    expect(badge.textContent).toBe("· vip");
    fireEvent.click(badge);
    fireEvent.click(screen.getByRole("menuitem", { name: "🔴 高" }));
    expect(onChange).toHaveBeenCalledWith("high");
  });

  it.each([
    ["   ", ""],
    [{ nickname: null, name: "Li" }, "L" + "Li"],
    [{ nickname: "", name: "Li" }, ""],
  ])("ContactBadge of %j shows %j", (contact, text) => {
    const { container } = render(<ContactBadge contact={contact} />);
    expect(container.textContent).toBe(text);
  });

  it.each([
    ["event", "📅 来自日程"],
    ["action", "✅ 来自待办"],
    ["manual", ""],
    ["constructor", ""],
  ])("source %s shows %j", (source, text) => {
    const { container } = render(<InteractionSourceTag source={source} />);
    expect(container.textContent).toBe(text);
  });
});
