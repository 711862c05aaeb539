import { describe, expect, it } from "vitest";
import { BOTTOM_TABS, MORE_ITEMS, SIDEBAR_ITEMS } from "./navItems";
import { buildSections, noteDisplayTitle, paletteKey, SEARCH_KINDS, toRow, totalHits } from "./searchRows";

const answer = {
  contacts: [{ id: "c1", nickname: "张三", company: "甲公司" }],
  interactions: [{ id: "i1", summary: "聊天", occurred_at: "2024-05-06T06:00:00Z", source: "action" }],
  events: [{ id: "e1", title: "会", start_at: "2024-05-06T06:00:00Z", archived_at: "2024-06-01T00:00:00Z" }],
  actions: [],
  projects: [],
  notes: [{ id: "n1", title: "", body: "\n  \n## 周报 草稿\n正文", updated_at: "2024-05-06T06:00:00Z" }],
};

describe("search sections", () => {
  it("come in kind order, only with hits, narrowed by the filter", () => {
    expect(buildSections(answer, "all").map((s) => s.kind)).toEqual(["contact", "interaction", "event", "note"]);
    expect(buildSections(answer, "note").map((s) => s.kind)).toEqual(["note"]);
    expect(buildSections(answer, "project")).toEqual([]);
    expect(totalHits(answer)).toBe(4);
    expect(buildSections(null, "all")).toEqual([]);
  });
  it("rows carry link targets, archive marks and interaction tags", () => {
    const [c, i, e, n] = buildSections(answer, "all").map((s) => s.rows[0]);
    expect(c).toMatchObject({ to: "/contacts/c1?from=/search", title: "张三", meta: "甲公司", archived: false });
    expect(i).toMatchObject({ to: "/interactions/i1", tag: "✅ 来自待办", archived: false });
    expect(e.archived).toBe(true);
    expect(e.to).toBe("/events/e1?from=/search");
    expect(n.title).toBe("周报 草稿");
    expect(toRow("interaction", { id: "x", source: "event" }).tag).toBe("📅 来自日程");
    expect(toRow("interaction", { id: "x", source: "manual" }).tag).toBeNull();
  });
  it("note titles fall back to the body's first line, then to the placeholder", () => {
    expect(noteDisplayTitle({ title: "T", body: "# x" })).toBe("T");
    expect(noteDisplayTitle({ title: "", body: "x".repeat(50) })).toBe("x".repeat(40));
    expect(noteDisplayTitle({ title: "", body: "  \n " })).toBe("（无标题）");
  });
});

describe("palette keys", () => {
  it.each([
    ["Escape", null, 0, { type: "close" }],
    ["ArrowDown", null, 0, null],
    ["Enter", null, 0, null],
    ["ArrowDown", null, 3, { type: "active", index: 0 }],
    ["ArrowDown", 1, 3, { type: "active", index: 2 }],
    ["ArrowDown", 2, 3, { type: "active", index: 2 }],
    ["ArrowUp", 0, 3, { type: "active", index: 0 }],
    ["ArrowUp", 2, 3, { type: "active", index: 1 }],
    ["Enter", null, 3, { type: "open", index: 0 }],
    ["Enter", 2, 3, { type: "open", index: 2 }],
    ["a", 0, 3, null],
  ] as const)("%s with active %s of %i", (key, active, count, move) => {
    expect(paletteKey(key, active, count)).toEqual(move);
  });
});

describe("kind icons", () => {
  it("the palette names each kind with the icon the side bar and the tabs give it", () => {
    const nav = [...SIDEBAR_ITEMS, ...BOTTOM_TABS, ...MORE_ITEMS];
    for (const k of SEARCH_KINDS) {
      for (const item of nav.filter((n) => n.label === k.title)) expect(`${k.title} ${item.icon}`).toBe(`${k.title} ${k.icon}`);
    }
    expect(new Set(SEARCH_KINDS.map((k) => k.icon)).size).toBe(SEARCH_KINDS.length);
  });
});
