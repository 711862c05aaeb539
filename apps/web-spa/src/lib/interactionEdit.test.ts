import { describe, expect, it } from "vitest";
import { interactionEditInput } from "./interactionEdit";

describe("interaction edit payload", () => {
  const time = "2024-06-12T09:30";
  const occurred_at = new Date(2024, 5, 12, 9, 30).toISOString();
  const stored = { id: "i", occurred_at, channel: "电话", summary: "聊了" };

  it.each([
    ["a channel chosen", "微信", "微信"],
    ["无 empties the channel", "", null],
    ["a stored channel outside the choices goes back unchanged", " 飞书 ", "飞书"],
  ])("%s", (_, channel, sent) => {
    expect(interactionEditInput({ time, channel, summary: " 聊了 " }, stored)).toEqual({ summary: " 聊了 ", occurred_at, channel: sent });
  });

  it("无 on an interaction without a channel sends no channel", () => {
    expect(interactionEditInput({ time, channel: "", summary: "x" }, { ...stored, channel: null })).toEqual({ summary: "x", occurred_at });
  });

  it("an empty time fails before anything is sent", () => {
    expect(() => interactionEditInput({ time: "", channel: "", summary: "x" }, stored)).toThrow("时间不能为空");
  });
});
