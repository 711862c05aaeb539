import { describe, expect, it } from "vitest";
import { reminderToastText } from "./reminderToast";

describe("a reminder toast names what it reminds of", () => {
  it.each([
    [
      "an event: its title and local start",
      { kind: "time", event_id: "e1" },
      { title: "周会", start_at: new Date(2026, 11, 21, 9, 0).toISOString() },
      "定时提醒",
      "周会 · 2026/12/21 09:00",
    ],
    ["a contact's cadence: the contact", { kind: "cadence", contact_nickname: "老王" }, null, "周期提醒", "老王"],
    ["an event that is gone: the contact, if any", { kind: "time", event_id: "e1", contact_nickname: "老王" }, null, "定时提醒", "老王"],
    ["nothing to name", { kind: "time" }, null, "定时提醒", null],
    ["an event with an unreadable start: its title", { kind: "time" }, { title: "周会", start_at: "x" }, "定时提醒", "周会"],
  ])("%s", (_, r, event, title, body) => {
    expect(reminderToastText(r, event)).toEqual({ title, body });
  });
});
