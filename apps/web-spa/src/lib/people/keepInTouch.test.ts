import { describe, expect, it } from "vitest";
import { cadenceLabel, countdownPill, effectiveCadenceDays, nextReminderIn } from "./keepInTouch";
import { importanceBadge, importanceMeta, isImportance, normalizeImportance } from "./contactImportance";
import { avatarBg, AVATAR_GRADIENTS } from "./contactColor";
import { PALETTE, tagColor } from "./tagColor";

const NOW = Date.parse("2024-06-30T12:00:00.000Z");
const ago = (days: number, hours = 0, minutes = 0) => new Date(NOW - ((days * 24 + hours) * 60 + minutes) * 60_000).toISOString();

describe("effectiveCadenceDays", () => {
  it.each([
    ["high", 0, 30],
    ["high", null, 30],
    ["high", -5, 30],
    ["high", 45, 45],
    ["medium", undefined, 90],
    ["low", undefined, null],
    ["normal", undefined, null],
    ["low", 7, 7],
    ["constructor", undefined, null],
  ] as const)("%s with %s is %s", (imp, over, want) => {
    expect(effectiveCadenceDays(imp, over)).toBe(want);
  });
});

it.each([
  [7, "每 7 天"],
  [29, "每 29 天"],
  [30, "每 1 个月"],
  [45, "每 2 个月"],
  [364, "每 12 个月"],
  [365, "每 1.0 年"],
  [400, "每 1.1 年"],
])("cadenceLabel(%i) = %s", (d, want) => expect(cadenceLabel(d)).toBe(want));

describe("countdown pill", () => {
  it.each([
    ["high, 29 d 23 h ago: due today", ago(29, 23), "high", null, "❄️ 今天该联系", "#b91c1c"],
    ["high, exactly 30 d ago: due today", ago(30), "high", null, "❄️ 今天该联系", "#b91c1c"],
    ["high, 30 d 1 min ago: one day overdue", ago(30, 0, 1), "high", null, "❄️ 已逾期 1 天", "#b91c1c"],
    ["high, 58 d 23 h ago: 29 days overdue", ago(59, -1), "high", null, "❄️ 已逾期 29 天", "#b91c1c"],
    ["high, 60 d 1 min ago: in months", ago(60, 0, 1), "high", null, "❄️ 已逾期 1 个月", "#b91c1c"],
    ["medium, 150 d ago: 2 months overdue", ago(150), "medium", null, "❄️ 已逾期 2 个月", "#b91c1c"],
    ["high, 22 d 23 h ago: in 7 days", ago(22, 23), "high", null, "7 天后提醒", "#15803d"],
    ["high, 28 d 23 h ago: in 1 day", ago(28, 23), "high", null, "1 天后提醒", "#15803d"],
    ["high, 21 d 23 h ago: nothing", ago(21, 23), "high", null, null, null],
    ["low without override: nothing", ago(400), "low", null, null, null],
    ["low with override 7, 8 d ago", ago(8), "low", 7, "❄️ 已逾期 1 天", "#b91c1c"],
    ["never met (null): waiting", null, "high", null, "记一笔互动后开始计时", "#94a3b8"],
    ["not a date: waiting", "soon", "medium", null, "记一笔互动后开始计时", "#94a3b8"],
    ["never met, no cadence: nothing", null, "low", null, null, null],
  ])("%s", (_, last, imp, over, text, fg) => {
    const pill = countdownPill(last, imp, over, NOW);
    expect(pill?.text ?? null).toBe(text);
    expect(pill?.fg ?? null).toBe(fg);
  });

  it("upcoming and overdue pills carry the cadence as tooltip; waiting has none", () => {
    expect(countdownPill(ago(25), "high", null, NOW)?.title).toBe("每 1 个月");
    expect(countdownPill(null, "high", null, NOW)?.title).toBeUndefined();
  });

  it("nextReminderIn never reports a never-met contact as overdue", () => {
    expect(nextReminderIn(null, "high", null, NOW)).toEqual({ days: null, hasCadence: true, hasInteraction: true });
    expect(nextReminderIn(ago(31), "high", null, NOW).days).toBe(-1);
  });
});

describe("importance vocabulary", () => {
  it.each([
    ["high", "high"],
    ["normal", "medium"],
    ["", "low"],
    ["urgent", "low"],
    [null, "low"],
  ])("normalizeImportance(%s) = %s", (v, want) => expect(normalizeImportance(v)).toBe(want));

  it("knows exactly three values and labels others by themselves", () => {
    expect(["high", "medium", "low", "normal", "", null].map(isImportance)).toEqual([true, true, true, false, false, false]);
    expect(importanceMeta("medium")).toEqual({ label: "中", color: "#f59e0b", icon: "🟡" });
    expect(importanceMeta("vip")).toEqual({ label: "vip", color: "#9ca3af", icon: "·" });
  });

  it.each([
    ["high", "高", "#fef2f2"],
    ["normal", "普通", "#f3f4f6"],
    ["low", "低", "#f3f4f6"],
    ["vip", null, null],
  ])("badge of %s", (v, label, bg) => {
    const b = importanceBadge(v);
    expect(b?.label ?? null).toBe(label);
    expect(b?.bg ?? null).toBe(bg);
  });
});

it.each([
  ["", 0],
  ["abc", 0],
  ["a", 1],
])("avatarBg(%j) is gradient %i", (name, i) => expect(avatarBg(name)).toBe(AVATAR_GRADIENTS[i]));

it("avatarBg wraps to 32 bits on long names", () => {
  expect(AVATAR_GRADIENTS).toContain(avatarBg("很长的名字".repeat(50)));
});

describe("tagColor", () => {
  it("keeps a stored colour and hashes the id (UTF-16 FNV-1a) otherwise", () => {
    expect(tagColor({ id: "t1", name: "x", color: "#123456" })).toBe("#123456");
    // FNV-1a of "" is 2166136261, which is 1 modulo 12.
    expect(tagColor({ id: "", name: "", color: "" })).toBe(PALETTE[2166136261 % 12]);
    // "a": (2166136261 ^ 97) * 16777619 mod 2^32 = 3826002220; mod 12 = 4.
    expect(tagColor({ id: "a", name: "zzz", color: null })).toBe(PALETTE[4]);
    expect(tagColor({ id: "", name: "a", color: null })).toBe(PALETTE[4]);
  });
});
