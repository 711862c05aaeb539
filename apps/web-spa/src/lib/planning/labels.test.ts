import { describe, expect, it } from "vitest";
import { boardDueLabel, daysSinceLabel, formatDayLabel, relativeDueLabel } from "./labels";
import { roundHalfUp } from "./time";

const H = 3_600_000;
const now = new Date(2024, 5, 12, 10, 0); // local 12 June 10:00

describe("relativeDueLabel", () => {
  it.each([
    [-24 * H, "已过期 1 天"],
    [-5 * H, "已过期 5 小时"],
    [-20 * 60_000, "已过期 0 小时"],
    [40 * 60_000, "1 小时内"],
    [5 * H, "5 小时后"],
    [30 * H, "明天 16:00"],
    [48 * H, "后天 10:00"],
    [4 * 24 * H, "6/16"],
  ])("due in %d ms reads %s", (d, label) => {
    expect(relativeDueLabel(new Date(now.getTime() + d).toISOString(), now)).toBe(label);
  });
});

describe("day labels", () => {
  it.each([
    [new Date(2024, 5, 12, 23, 59), "今天"],
    [new Date(2024, 5, 13, 9, 0), "明天"],
    [new Date(2024, 5, 14, 23, 30), "后天"],
    [new Date(2024, 5, 15, 0, 10), "周六"],
  ])("%s", (d, label) => expect(formatDayLabel(d.toISOString(), now)).toBe(label));

  it.each([
    [null, "从未"],
    [new Date(now.getTime() + H).toISOString(), "今天"],
    [new Date(now.getTime() - 25 * H).toISOString(), "昨天"],
    [new Date(now.getTime() - 29 * 24 * H).toISOString(), "29 天前"],
    [new Date(now.getTime() - 45 * 24 * H).toISOString(), "2 个月前"],
  ])("last contact %s", (v, label) => expect(daysSinceLabel(v, now)).toBe(label));

  it("rounds halves upward", () => {
    expect([-0.5, 2.5, -1.5, 0.49].map(roundHalfUp)).toEqual([0, 3, -1, 0]);
  });
});

describe("boardDueLabel", () => {
  it.each([
    [new Date(2024, 5, 11, 23, 0), false, "6/11 已过期", "danger"],
    [new Date(2024, 5, 11, 23, 0), true, "6/11", "muted"],
    [new Date(2024, 5, 12, 0, 0), false, "今天 00:00", "warning"],
    [new Date(2024, 5, 13, 8, 5), false, "明天 08:05", "warning"],
    [new Date(2024, 5, 14, 0, 0), false, "6/14", "muted"],
  ])("%s done=%s", (d, done, text, tone) => {
    expect(boardDueLabel(d.toISOString(), done, now)).toEqual({ text, tone });
  });
  it("no due time, no label", () => expect(boardDueLabel(null, false, now)).toBeNull());
});
