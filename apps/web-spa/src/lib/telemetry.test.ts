import { beforeEach, describe, expect, it, vi } from "vitest";
import { TELEMETRY_KEY, clearEvents, emit, readEvents } from "./telemetry";

describe("usage event log", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "debug").mockImplementation(() => undefined);
  });

  it("keeps the newest 50 events, oldest first", () => {
    for (let i = 1; i <= 51; i++) emit("graph_overflow", { hidden_count: i, visible_count: 0 });
    const events = readEvents();
    expect(events).toHaveLength(50);
    expect(events[0].payload.hidden_count).toBe(2);
    expect(events[49]).toMatchObject({ name: "graph_overflow", payload: { hidden_count: 51 } });
    expect(events[49].ts).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it("treats an unreadable queue as empty and survives a failing store", () => {
    localStorage.setItem(TELEMETRY_KEY, "{not json");
    emit("graph_tab_open", { entity_type: "contact", entity_id: "c1", source: "tab" });
    expect(readEvents()).toHaveLength(1);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(() => emit("graph_node_click", {})).not.toThrow();
    clearEvents();
    expect(readEvents()).toEqual([]);
  });
});
