import { describe, expect, it } from "vitest";
import { cutText, filterAndCap, layoutGraph, parseSavedFilter, type GraphData, type GraphNode } from "./graphLayout";

const center: GraphNode = { id: "c", entity_type: "contact", label: "中心", is_center: true };
function graphOf(nodes: GraphNode[]): GraphData {
  return {
    nodes: [center, ...nodes],
    edges: nodes.map((n) => ({ from_type: "contact", from_id: "c", to_type: n.entity_type, to_id: n.id })),
  };
}
const many = (kind: string, n: number, prefix = kind) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, entity_type: kind, label: `${kind}${i}` }));
const angleOf = (p: { x: number; y: number }) => Math.atan2(p.y - 300, p.x - 450);
const radiusOf = (p: { x: number; y: number }) => Math.hypot(p.x - 450, p.y - 300);
const degrees = (a: number) => (a * 180) / Math.PI;

describe("filterAndCap", () => {
  it("drops tag nodes, caps at 80 in response order and keeps only drawn edges", () => {
    const g = graphOf([{ id: "t", entity_type: "tag", label: "标签" }, ...many("note", 85)]);
    const r = filterAndCap(g);
    expect(r.center?.id).toBe("c");
    expect(r.total).toBe(85);
    expect(r.hidden).toBe(5);
    expect(r.drawn.map((n) => n.id).slice(0, 2)).toEqual(["note0", "note1"]);
    expect(r.drawn.at(-1)?.id).toBe("note79");
    expect(r.edges).toHaveLength(80);
    expect(r.edges.some((e) => e.to_type === "tag")).toBe(false);
  });
  it("kind filter hides neighbours without counting them as hidden", () => {
    const g = graphOf([...many("note", 3), ...many("event", 2)]);
    const r = filterAndCap(g, new Set(["event"]));
    expect(r.drawn.map((n) => n.id)).toEqual(["event0", "event1"]);
    expect(r.hidden).toBe(0);
    expect(filterAndCap(g, new Set()).drawn).toEqual([]);
  });
  it("matches edge ends by kind and id, not id alone", () => {
    const g: GraphData = {
      nodes: [center, { id: "x", entity_type: "note", label: "n" }],
      edges: [{ from_type: "contact", from_id: "c", to_type: "event", to_id: "x" }],
    };
    expect(filterAndCap(g).edges).toEqual([]);
  });
});

describe("layoutGraph", () => {
  const cases: [number, number[]][] = [
    [1, [0]],
    [2, [180, 0]],
    [3, [-90, 30, 150]],
    [4, [-90, 0, 90, 180]],
    [8, [-90, -45, 0, 45, 90, 135, 180, -135]],
  ];
  it.each(cases)("%i neighbours lie on one circle of radius 200 without sectors", (n, expected) => {
    const l = layoutGraph(many("note", n));
    expect(l.sectors).toEqual([]);
    l.placed.forEach((p, i) => {
      expect(radiusOf(p)).toBeCloseTo(200);
      const d = degrees(angleOf(p));
      expect(Math.abs(((d - expected[i] + 540) % 360) - 180)).toBeCloseTo(0);
    });
  });

  it("nine neighbours switch to sectors ordered interaction, event, ... with contacts last", () => {
    const nodes = [...many("contact", 3, "k"), ...many("event", 3), ...many("interaction", 3)];
    const l = layoutGraph(nodes);
    expect(l.sectors.map((s) => s.kind)).toEqual(["interaction", "event", "contact"]);
    expect(l.sectors[0].text).toBe("💬 互动 · 3");
    // The first sector spans -90° to +30°: its middle is -30°, on the right side.
    expect(l.sectors[0].anchor).toBe("start");
    const first = l.placed.find((p) => p.node.id === "interaction0")!;
    expect(radiusOf(first)).toBeCloseTo(230);
    expect(degrees(angleOf(first))).toBeCloseTo(-30);
  });

  it("a sector of nine fills ring 0, ring 1 and puts the last two near the middle at 24° after and 32° before", () => {
    const l = layoutGraph(many("note", 9));
    const r = l.placed.map(radiusOf);
    expect(r[0]).toBeCloseTo(230);
    expect(r.slice(1, 7).map((x) => Math.round(x))).toEqual([110, 190, 110, 190, 110, 190]);
    expect(r[7]).toBeCloseTo(90);
    expect(r[8]).toBeCloseTo(90);
    const mid = degrees(angleOf(l.placed[0]));
    const norm = (d: number) => ((d - mid + 540) % 360) - 180;
    expect(norm(degrees(angleOf(l.placed[7])))).toBeCloseTo(24);
    expect(norm(degrees(angleOf(l.placed[8])))).toBeCloseTo(-32);
  });
});

describe("cutText and the saved filter", () => {
  it("cuts to n UTF-16 units with an ellipsis", () => {
    expect(cutText("一二三四五六七八九十一二三四五", 14)).toBe("一二三四五六七八九十一二三…");
    expect(cutText("一二三四五六七八九十一二三四五", 18)).toBe("一二三四五六七八九十一二三四五");
    expect(cutText("abc", 3)).toBe("abc");
  });
  it.each([
    [null, 6],
    ["not json", 6],
    ['{"a":1}', 6],
    ['["note","tag",3]', 1],
    ["[]", 0],
  ])("saved %s gives %i kinds", (raw, n) => {
    expect(parseSavedFilter(raw).size).toBe(n);
  });
});
