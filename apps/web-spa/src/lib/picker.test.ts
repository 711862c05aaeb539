import { describe, expect, it } from "vitest";
import { filterOptions, overflowText, visibleRows, type PickerOption } from "./picker";

const opts: PickerOption[] = [
  { id: "1", label: "Alice Wang", sublabel: "Acme" },
  { id: "2", label: "老王", searchText: "laowang" },
  { id: "3", label: "Bob", sublabel: null, searchText: null },
];

describe("picker filtering", () => {
  const table: Array<[string, string[]]> = [
    ["", ["1", "2", "3"]],
    ["   ", ["1", "2", "3"]],
    ["  ALICE ", ["1"]],
    ["acme", ["1"]],
    ["LaoWang", ["2"]],
    ["王", ["1", "2"].filter((id) => id === "2")],
    ["zzz", []],
  ];
  it.each(table)("query %j", (q, ids) => {
    expect(filterOptions(opts, q).map((o) => o.id)).toEqual(ids);
  });

  it("draws at most 50 rows and counts the rest", () => {
    const many = Array.from({ length: 120 }, (_, i) => ({ id: String(i), label: `c${i}` }));
    const { rows, hidden } = visibleRows(filterOptions(many, ""));
    expect(rows).toHaveLength(50);
    expect(hidden).toBe(70);
    expect(overflowText(hidden)).toBe("还有 70 条匹配，输入关键词以缩小范围");
    expect(visibleRows(many.slice(0, 50)).hidden).toBe(0);
  });
});
