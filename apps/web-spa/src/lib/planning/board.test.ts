import { describe, expect, it } from "vitest";
import { boardFigures, filterActions, groupSections, statusChange } from "./board";
import { categoryMeta, EVENT_PRESETS, nextStage, stageBadgeStyle, stageKind } from "./meta";

const now = new Date(2024, 5, 12, 10, 0);
const at = (h: number) => new Date(now.getTime() + h * 3_600_000).toISOString();

describe("the action board", () => {
  const list = [
    { id: "a", status: "open", priority: 1, due_at: at(5) },
    { id: "b", status: "open", priority: 3, due_at: null },
    { id: "c", status: "open", priority: 3, due_at: at(-2) },
    { id: "d", status: "open", priority: 1, due_at: at(1) },
    { id: "e", status: "cancelled", priority: 0 },
    { id: "f", status: "someday", priority: 0, title: "买 Milk", category: "生活" },
    { id: "g", status: "done", priority: 0, completed_at: at(-1) },
    { id: "h", status: "done", priority: 0, completed_at: at(-30) },
    { id: "i", status: "inbox", priority: 2, due_at: at(-48) },
  ];

  it("groups by status and sorts by priority, then due time, undated last", () => {
    const s = groupSections(list);
    expect(s.open.map((a) => a.id)).toEqual(["c", "b", "d", "a"]);
    expect(s.done.map((a) => a.id)).toEqual(["e", "g", "h"]);
    expect(s.inbox.map((a) => a.id)).toEqual(["i", "f"]);
  });

  it("counts overdue, done today and progress", () => {
    expect(boardFigures(groupSections(list), now)).toEqual({ active: 6, done: 3, overdue: 2, doneToday: 1, progress: 14 });
    expect(boardFigures(groupSections([]), now).progress).toBe(0);
  });

  it("filters by exact priority and by title, category and contact", () => {
    expect(filterActions(list, 3, "").map((a) => a.id)).toEqual(["b", "c"]);
    expect(filterActions(list, "all", "  milk ").map((a) => a.id)).toEqual(["f"]);
    expect(filterActions(list, "all", "生活").map((a) => a.id)).toEqual(["f"]);
  });

  it("stamps completion only when moving into done, and sends nothing else", () => {
    expect(statusChange("a", "done", now)).toEqual({ id: "a", status: "done", completed_at: now.toISOString() });
    // A key sent as null would empty the field; moving out of done leaves the completion time alone.
    expect(statusChange("a", "waiting", now)).toEqual({ id: "a", status: "waiting" });
    expect("completed_at" in statusChange("g", "open", now)).toBe(false);
  });
});

describe("display tables", () => {
  it("categories outside the presets show their own text", () => {
    expect(categoryMeta("会面", EVENT_PRESETS).icon).toBe("☕");
    expect(categoryMeta("", EVENT_PRESETS).label).toBe("未分类");
    expect(categoryMeta("纪念日", EVENT_PRESETS)).toEqual({ label: "纪念日", icon: "⚪", color: "#9ca3af" });
  });

  it("stages: kinds, colours and the next stage", () => {
    expect(stageKind("sales", "沟通")).toBe("active");
    expect(stageKind("custom", "沟通")).toBe("queued");
    expect(stageBadgeStyle("general", "已完成")).toEqual({ background: "#6b728014", color: "#6b7280", border: "1px solid #6b728030" });
    const sales = ["线索", "商机", "沟通", "报价", "丢单", "中标"];
    expect(nextStage(sales, "丢单")).toBe("中标");
    expect(nextStage(sales, "中标")).toBeNull();
    expect(nextStage(sales, "未知")).toBeNull();
  });
});
