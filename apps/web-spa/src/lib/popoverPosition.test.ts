import { describe, expect, it } from "vitest";
import { popoverPosition, type PopoverAlign } from "./popoverPosition";

const win = { width: 1000, height: 800 };
const box = (top: number, left: number, w = 100, h = 30) => ({ top, bottom: top + h, left, right: left + w });

describe("popoverPosition", () => {
  const table: Array<[string, ReturnType<typeof box>, PopoverAlign, { top: number; left: number; upwards: boolean }]> = [
    ["below by default", box(100, 100), "bottom-start", { top: 134, left: 100, upwards: false }],
    ["end aligns right edges", box(100, 400), "bottom-end", { top: 134, left: 300, upwards: false }],
    ["top- always opens upwards", box(500, 100), "top-start", { top: 296, left: 100, upwards: true }],
    ["near the bottom flips up", box(700, 100), "bottom-start", { top: 496, left: 100, upwards: true }],
    ["near the right edge stays 6 px inside", box(100, 900), "bottom-start", { top: 134, left: 794, upwards: false }],
    ["near the left edge stays 6 px inside", box(100, 0), "bottom-end", { top: 134, left: 6, upwards: false }],
  ];
  it.each(table)("%s", (_n, anchor, align, want) => {
    expect(popoverPosition(anchor, { width: 200, height: 200 }, align, win)).toEqual(want);
  });

  it("counts an unmeasured panel as 240 square", () => {
    expect(popoverPosition(box(100, 900), null, "bottom-start", win).left).toBe(1000 - 240 - 6);
  });
});
