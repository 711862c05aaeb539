import { describe, expect, it } from "vitest";
import { channelChoicesWith, interactionEditInput, type InteractionEditFields } from "./interactionEdit";

describe("interaction edit payload", () => {
  // Stored with seconds and milliseconds, as "记一笔" writes it; the form shows minutes only.
  const occurred_at = new Date(2024, 5, 12, 16, 11, 22, 959).toISOString();
  const stored = { id: "i", occurred_at, channel: "电话", summary: "聊了" };
  const opened: InteractionEditFields = { time: "2024-06-12T16:11", channel: "电话", summary: "聊了" };

  it.each<[string, Partial<InteractionEditFields>, Record<string, unknown>]>([
    ["only the channel changed: the time keeps its seconds", { channel: "微信" }, { channel: "微信" }],
    ["无 empties the channel", { channel: "" }, { channel: null }],
    ["a changed time goes as UTC", { time: "2024-06-12T09:45" }, { occurred_at: new Date(2024, 5, 12, 9, 45).toISOString() }],
    ["the summary as typed", { summary: " 聊了很多 " }, { summary: " 聊了很多 " }],
    ["nothing changed sends nothing", {}, {}],
    ["the channel trimmed is no change", { channel: " 电话 " }, {}],
  ])("%s", (_, change, sent) => {
    expect(interactionEditInput({ ...opened, ...change }, opened, stored)).toEqual(sent);
  });

  it("无 on an interaction without a channel sends no channel", () => {
    const bare = { ...stored, channel: null };
    expect(interactionEditInput({ ...opened, channel: "", summary: "x" }, { ...opened, channel: "" }, bare)).toEqual({ summary: "x" });
  });

  it("an emptied time fails before anything is sent; a stored time the form could not show is sent once given", () => {
    expect(() => interactionEditInput({ ...opened, time: "" }, opened, stored)).toThrow("时间不能为空");
    const unreadable = { ...opened, time: "" };
    expect(interactionEditInput({ ...unreadable, time: "2024-06-12T09:45" }, unreadable, stored)).toEqual({
      summary: "聊了",
      occurred_at: new Date(2024, 5, 12, 9, 45).toISOString(),
      channel: "电话",
    });
  });
});

// A channel stored by another path (the graph's quick form takes free text) must stay choosable, or
// opening the edit form would show it as 无 and saving would empty it.
it.each([
  ["none stored", "", ["微信", "电话", "邮件", "见面"]],
  ["one of the list", "电话", ["微信", "电话", "邮件", "见面"]],
  ["one outside the list", "面谈", ["微信", "电话", "邮件", "见面", "面谈"]],
])("channel choices with %s", (_, current, want) => expect(channelChoicesWith(current)).toEqual(want));
