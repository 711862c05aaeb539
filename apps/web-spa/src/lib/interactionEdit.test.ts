import { describe, expect, it } from "vitest";
import { interactionEditInput } from "./interactionEdit";

describe("interaction edit payload", () => {
  const time = "2024-06-12T09:30";

  it.each([
    ["a channel chosen", "电话", "电话"],
    ["无 empties the channel", "", null],
    ["a stored channel outside the choices goes back unchanged", " 飞书 ", "飞书"],
  ])("%s", (_, channel, sent) => {
    expect(interactionEditInput({ time, channel, summary: " 聊了 " })).toEqual({
      summary: " 聊了 ",
      occurred_at: new Date(2024, 5, 12, 9, 30).toISOString(),
      channel: sent,
    });
  });

  it("an empty time fails before anything is sent", () => {
    expect(() => interactionEditInput({ time: "", channel: "", summary: "x" })).toThrow("时间不能为空");
  });
});
