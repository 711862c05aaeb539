import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { Select } from "./Select";
import { DateTimeField } from "./DateTimeField";
import { OverlayDialog } from "./OverlayDialog";
import { Popover } from "./Popover";
import { SearchablePicker } from "./SearchablePicker";

afterEach(cleanup);

const LEADS = [
  { value: "", label: "不提醒" },
  { value: "10", label: "提前 10 分钟" },
  { value: "60", label: "提前 1 小时" },
  { value: "1440", label: "提前 1 天" },
];

function ControlledSelect({ onChange = () => {} }: { onChange?: (v: string) => void }) {
  const [v, setV] = useState("10");
  return (
    <Select
      label="提醒"
      value={v}
      onChange={(next) => {
        setV(next);
        onChange(next);
      }}
      options={LEADS}
    />
  );
}

describe("Select", () => {
  it("opens its list in the page and picks with a click", () => {
    const onChange = vi.fn();
    render(<ControlledSelect onChange={onChange} />);
    const field = screen.getByRole("combobox", { name: "提醒" });
    expect(field.textContent).toContain("提前 10 分钟");
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(field);
    expect(field.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByRole("option", { name: "提前 10 分钟" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("option", { name: "提前 1 天" }));
    expect(onChange).toHaveBeenCalledWith("1440");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(field.textContent).toContain("提前 1 天");
  });

  it.each([
    ["arrows move from the chosen option, Enter picks", ["ArrowDown", "ArrowDown", "Enter"], "1440"],
    ["the highlight stops at the ends", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "Enter"], "60"],
    ["Home and End jump", ["End", "Home", "Enter"], ""],
    ["Space picks too", ["ArrowUp", " "], ""],
    ["Escape closes without a change", ["ArrowDown", "Escape"], null],
    ["type-ahead finds the option that begins with the letters", ["不", "Enter"], ""],
  ])("keys: %s", (_, keys, picked) => {
    const onChange = vi.fn();
    render(<ControlledSelect onChange={onChange} />);
    const field = screen.getByRole("combobox", { name: "提醒" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(screen.getByRole("listbox")).toBeTruthy();
    for (const key of keys) fireEvent.keyDown(field, { key });
    expect(screen.queryByRole("listbox")).toBeNull();
    if (picked == null) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange).toHaveBeenCalledWith(picked);
  });

  it("Escape closes its list but not the dialog around it", () => {
    const onClose = vi.fn();
    render(
      <OverlayDialog title="快速记录" onClose={onClose}>
        <ControlledSelect />
      </OverlayDialog>,
    );
    const field = screen.getByRole("combobox", { name: "提醒" });
    fireEvent.click(field);
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("a press outside closes the list; a disabled field does not open", () => {
    const { rerender } = render(<Select label="阶段" value="a" onChange={() => {}} options={[{ value: "a", label: "甲" }]} />);
    fireEvent.click(screen.getByRole("combobox", { name: "阶段" }));
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("listbox")).toBeNull();
    rerender(<Select label="阶段" value="a" disabled onChange={() => {}} options={[{ value: "a", label: "甲" }]} />);
    fireEvent.click(screen.getByRole("combobox", { name: "阶段" }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

function ControlledDate({ initial = "", onChange = () => {} }: { initial?: string; onChange?: (v: string) => void }) {
  const [v, setV] = useState(initial);
  return (
    <>
      <DateTimeField
        label="开始时间"
        value={v}
        onChange={(next) => {
          setV(next);
          onChange(next);
        }}
      />
      <output data-testid="value">{v}</output>
      <button type="button" onClick={() => setV("2031-01-02T08:30")}>
        外部设定
      </button>
    </>
  );
}

describe("DateTimeField", () => {
  it("takes typed digits and gives the value of a local date-time field", () => {
    const onChange = vi.fn();
    render(<ControlledDate onChange={onChange} />);
    const input = screen.getByRole("textbox", { name: "开始时间" }) as HTMLInputElement;
    // Empty, the field shows a hint without digits, nothing that could pass for a value.
    expect(input.value).toBe("");
    expect(input.placeholder).not.toMatch(/\d/);
    fireEvent.change(input, { target: { value: "2030050610" } });
    expect(input.value).toBe("2030-05-06 10");
    expect(screen.getByTestId("value").textContent).toBe("");
    fireEvent.change(input, { target: { value: "2030-05-06 1000" } });
    expect(input.value).toBe("2030-05-06 10:00");
    expect(onChange).toHaveBeenLastCalledWith("2030-05-06T10:00");
    expect(screen.getByTestId("value").textContent).toBe("2030-05-06T10:00");
  });

  it("marks an impossible date when left, and sends no value for it", () => {
    render(<ControlledDate initial="2030-05-06T10:00" />);
    const input = screen.getByRole("textbox", { name: "开始时间" }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: "2030-02-30 10:00" } });
    expect(screen.getByTestId("value").textContent).toBe("");
    expect(input.getAttribute("aria-invalid")).toBeNull();
    fireEvent.blur(input);
    expect(input.getAttribute("aria-invalid")).toBe("true");
    // The text stays as typed, so the person can mend it.
    expect(input.value).toBe("2030-02-30 10:00");
  });

  it("shows a value set from outside, and nothing once it is cleared", () => {
    render(<ControlledDate initial="2030-05-06T10:00" />);
    const input = screen.getByRole("textbox", { name: "开始时间" }) as HTMLInputElement;
    expect(input.value).toBe("2030-05-06 10:00");
    fireEvent.click(screen.getByRole("button", { name: "外部设定" }));
    expect(input.value).toBe("2031-01-02 08:30");
    fireEvent.click(screen.getByRole("button", { name: "选择日期" }));
    fireEvent.click(screen.getByRole("button", { name: "清除" }));
    expect(input.value).toBe("");
    expect(screen.getByTestId("value").textContent).toBe("");
  });

  it("opens a Monday-first Chinese calendar in the page; a picked day keeps the time", () => {
    render(<ControlledDate initial="2026-12-18T12:30" />);
    fireEvent.click(screen.getByRole("button", { name: "选择日期" }));
    const calendar = screen.getByRole("group", { name: "日历" });
    expect(calendar.textContent).toContain("2026年12月");
    const heads = Array.from(calendar.querySelectorAll(".calendar__weekday")).map((e) => e.textContent);
    expect(heads).toEqual(["一", "二", "三", "四", "五", "六", "日"]);
    // 30 November, a Monday, opens the first week of December 2026.
    expect(calendar.querySelector(".calendar__day")?.getAttribute("aria-label")).toBe("2026年11月30日");
    expect(screen.getByRole("button", { name: "2026年12月18日" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "下个月" }));
    expect(calendar.textContent).toContain("2027年1月");
    fireEvent.click(screen.getByRole("button", { name: "2027年1月5日" }));
    expect(screen.getByTestId("value").textContent).toBe("2027-01-05T12:30");
    expect(screen.queryByRole("group", { name: "日历" })).toBeNull();
  });
});

describe("Escape in a dialog", () => {
  it("closes a searchable picker's list but not the dialog", () => {
    const onClose = vi.fn();
    render(
      <OverlayDialog title="快速记录" onClose={onClose}>
        <SearchablePicker value="" onChange={() => {}} options={[{ id: "1", label: "张三" }]} />
      </OverlayDialog>,
    );
    const field = screen.getByRole("combobox");
    fireEvent.focus(field);
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("closes a date field's calendar but not the dialog", () => {
    const onClose = vi.fn();
    render(
      <OverlayDialog title="快速记录" onClose={onClose}>
        <DateTimeField label="时间" value="2030-05-06T10:00" onChange={() => {}} />
      </OverlayDialog>,
    );
    fireEvent.click(screen.getByRole("button", { name: "选择日期" }));
    fireEvent.keyDown(screen.getByRole("button", { name: "2030年5月6日" }), { key: "Escape" });
    expect(screen.queryByRole("group", { name: "日历" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });
});

/** A floating list of each kind, opened, with a button that opens a modal dialog over the page. */
function PageWithPickers() {
  const anchor = useRef<HTMLButtonElement | null>(null);
  const [menu, setMenu] = useState(true);
  const [dialog, setDialog] = useState(false);
  return (
    <>
      <button type="button" ref={anchor}>
        标签
      </button>
      <Popover anchor={anchor} open={menu} onClose={() => setMenu(false)}>
        <div role="menu">标签列表</div>
      </Popover>
      <Select label="渠道" value="" onChange={() => {}} options={[{ value: "", label: "无" }]} />
      <SearchablePicker value="" onChange={() => {}} options={[{ id: "1", label: "张三" }]} />
      <button type="button" onClick={() => setDialog(true)}>
        打开对话框
      </button>
      {dialog ? (
        <OverlayDialog title="快速记录" onClose={() => setDialog(false)}>
          <Select label="类型" value="a" onChange={() => {}} options={[{ value: "a", label: "事件" }]} />
        </OverlayDialog>
      ) : null}
    </>
  );
}

describe("a dialog opening over the page", () => {
  it("closes the page's open menus and lists, and leaves its own usable", async () => {
    render(<PageWithPickers />);
    fireEvent.click(screen.getByRole("combobox", { name: "渠道" }));
    fireEvent.focus(screen.getByRole("combobox", { name: "" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(screen.getAllByRole("listbox")).toHaveLength(2);
    // Opened by a key or the global shortcut: no press outside closes them first.
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "打开对话框" }));
      await Promise.resolve();
    });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.queryAllByRole("listbox")).toHaveLength(0);
    fireEvent.click(screen.getByRole("combobox", { name: "类型" }));
    expect(screen.getByRole("option", { name: "事件" })).toBeTruthy();
  });
});
