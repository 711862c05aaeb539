// The radial picture of one record's graph: which neighbours are drawn and where, in SVG user units.
import type { EntityGraph, EntityGraphEdge, EntityGraphNode } from "./adapter/types";

export type GraphKind = "contact" | "project" | "event" | "action" | "note" | "interaction";

export const TYPE_META: Record<GraphKind, { icon: string; color: string; label: string }> = {
  contact: { icon: "👤", color: "#2563eb", label: "联系人" },
  project: { icon: "📁", color: "#7c3aed", label: "项目" },
  event: { icon: "📅", color: "#10b981", label: "日程" },
  action: { icon: "✅", color: "#f59e0b", label: "待办" },
  note: { icon: "📝", color: "#ec4899", label: "笔记" },
  interaction: { icon: "💬", color: "#0ea5e9", label: "互动" },
};
export const ALL_TYPES: GraphKind[] = ["contact", "project", "event", "action", "note", "interaction"];
export const TYPE_ORDER: string[] = ["interaction", "event", "action", "note", "project"];

export const GRAPH_NODE_CAP = 80;
export const CANVAS = { width: 900, height: 600, cx: 450, cy: 300 };
export const OUTER_RADIUS = 230;
export const INNER_RADIUS = 80;
export const RING_SPACING = 80;
export const NODE_RADIUS = 28;
export const CENTER_RADIUS = 44;
const SECTOR_GAP_DEG = 2;
const SMALL_RADIUS = 200;
const LABEL_RADIUS = 260;

// What the layout reads of the back end's graph: it also lays out graphs it is handed piecemeal
// (a node without its centre flag, an edge without its relation).
export type GraphNode = Pick<EntityGraphNode, "id" | "entity_type" | "label"> & Partial<Pick<EntityGraphNode, "is_center">>;
export type GraphEdge = Pick<EntityGraphEdge, "from_type" | "from_id" | "to_type" | "to_id"> & Partial<Pick<EntityGraphEdge, "relation">>;
export type GraphData = Partial<Pick<EntityGraph, "center_type" | "center_id">> & { nodes: GraphNode[]; edges: GraphEdge[] };

export function isGraphKind(k: unknown): k is GraphKind {
  return typeof k === "string" && (ALL_TYPES as string[]).includes(k);
}

export interface CappedGraph {
  center: GraphNode | null;
  drawn: GraphNode[];
  edges: GraphEdge[];
  total: number;
  hidden: number;
}

const nodeKey = (type: string, id: string) => `${type}\u0000${id}`;

/** The centre, the neighbours drawn (known kinds, visible, at most the cap) and the edges between them. */
export function filterAndCap(data: GraphData | null | undefined, visible?: Set<string> | null): CappedGraph {
  const nodes = Array.isArray(data?.nodes) ? data.nodes : [];
  const center = nodes.find((n) => n.is_center) ?? null;
  const neighbours = nodes.filter(
    (n) => n !== center && !n.is_center && isGraphKind(n.entity_type) && (!visible || visible.has(n.entity_type)),
  );
  const drawn = neighbours.slice(0, GRAPH_NODE_CAP);
  const ends = new Set(drawn.map((n) => nodeKey(n.entity_type, n.id)));
  if (center) ends.add(nodeKey(center.entity_type, center.id));
  const edges = (Array.isArray(data?.edges) ? data.edges : []).filter(
    (e) => ends.has(nodeKey(e.from_type, e.from_id)) && ends.has(nodeKey(e.to_type, e.to_id)),
  );
  return { center, drawn, edges, total: neighbours.length, hidden: neighbours.length - drawn.length };
}

export interface PlacedNode {
  node: GraphNode;
  x: number;
  y: number;
}
export interface SectorLabel {
  kind: string;
  text: string;
  x: number;
  y: number;
  anchor: "start" | "middle" | "end";
}
export interface Layout {
  placed: PlacedNode[];
  sectors: SectorLabel[];
}

const deg = (d: number) => (d * Math.PI) / 180;
const at = (r: number, a: number) => ({ x: CANVAS.cx + r * Math.cos(a), y: CANVAS.cy + r * Math.sin(a) });

function smallAngles(n: number): number[] {
  if (n === 1) return [0];
  if (n === 2) return [Math.PI, 0];
  return Array.from({ length: n }, (_, i) => -Math.PI / 2 + (i * 2 * Math.PI) / n);
}

/** Capacity of ring r; with the fixed radii only rings 0 and 1 exist. */
function ringCapacity(r: number): number {
  return r === 0 ? 1 : r === 1 ? 6 : 6 + (r - 1) * 3;
}
const RING_COUNT = Math.floor((OUTER_RADIUS - INNER_RADIUS) / RING_SPACING) + 1;

/** Positions of the drawn neighbours, in their order, and the sector labels (only past 8 neighbours). */
export function layoutGraph(drawn: GraphNode[]): Layout {
  const n = drawn.length;
  if (n === 0) return { placed: [], sectors: [] };
  if (n <= 8) {
    const angles = smallAngles(n);
    return { placed: drawn.map((node, i) => ({ node, ...at(SMALL_RADIUS, angles[i]) })), sectors: [] };
  }
  const groups = new Map<string, GraphNode[]>();
  for (const node of drawn) {
    const g = groups.get(node.entity_type);
    if (g) g.push(node);
    else groups.set(node.entity_type, [node]);
  }
  const kinds = [...TYPE_ORDER.filter((k) => groups.has(k)), ...[...groups.keys()].filter((k) => !TYPE_ORDER.includes(k))];
  const pos = new Map<GraphNode, { x: number; y: number }>();
  const sectors: SectorLabel[] = [];
  let start = -Math.PI / 2;
  for (const kind of kinds) {
    const members = groups.get(kind)!;
    const sweep = (members.length / n) * 2 * Math.PI;
    const end = start + sweep;
    const gap = deg(SECTOR_GAP_DEG / 2);
    const mid = (start + gap + (end - gap)) / 2;
    let placed = 0;
    for (let r = 0; r < RING_COUNT && placed < members.length; r++) {
      const s = Math.min(ringCapacity(r), members.length - placed);
      const radius = OUTER_RADIUS - RING_SPACING * r;
      if (s === 1) {
        pos.set(members[placed], at(radius, mid));
      } else {
        const spread = Math.min(((s - 1) * 100) / radius, 0.95 * sweep);
        for (let j = 0; j < s; j++) {
          const a = mid - spread / 2 + (spread * j) / (s - 1);
          pos.set(members[placed + j], at(j % 2 === 0 ? radius - 40 : radius + 40, a));
        }
      }
      placed += s;
    }
    for (; placed < members.length; placed++) {
      const o = placed - RING_COUNT;
      const offset = (o % 2 === 0 ? -1 : 1) * 8 * Math.ceil((o + 1) / 2);
      pos.set(members[placed], at(INNER_RADIUS + 10, mid + deg(offset)));
    }
    const meta = TYPE_META[kind as GraphKind];
    const cos = Math.cos(mid);
    const sin = Math.sin(mid);
    const p = at(LABEL_RADIUS, mid);
    sectors.push({
      kind,
      text: `${meta?.icon ?? ""} ${meta?.label ?? kind} · ${members.length}`,
      x: p.x,
      y: p.y + (sin > 0.5 ? 14 : sin < -0.5 ? -6 : 4),
      anchor: Math.abs(cos) < 0.3 ? "middle" : cos > 0 ? "start" : "end",
    });
    start = end;
  }
  return { placed: drawn.map((node) => ({ node, ...pos.get(node)! })), sectors };
}

/** Keeps a text of at most n UTF-16 units; a longer one becomes its first n − 1 and "…". */
export function cutText(text: string, n: number): string {
  return text.length <= n ? text : text.slice(0, n - 1) + "…";
}

const DETAIL_BASE: Record<GraphKind, string> = {
  contact: "/contacts/",
  project: "/projects/",
  event: "/events/",
  action: "/actions/",
  note: "/notes/",
  interaction: "/interactions/",
};

export function detailPath(kind: string, id: string): string {
  return isGraphKind(kind) ? DETAIL_BASE[kind] + id : "/";
}

export function graphTabPath(kind: string, id: string): string {
  return isGraphKind(kind) ? `${DETAIL_BASE[kind]}${id}?tab=graph` : "/";
}

export function filterStorageKey(kind: string): string {
  return `lumaret:${kind}-graph-filter:v1`;
}

/** The saved visible kinds: all six when missing or unreadable, else the array's kind words. */
export function parseSavedFilter(raw: string | null): Set<GraphKind> {
  if (raw == null) return new Set(ALL_TYPES);
  try {
    const v: unknown = JSON.parse(raw);
    if (!Array.isArray(v)) return new Set(ALL_TYPES);
    return new Set(v.filter(isGraphKind));
  } catch {
    return new Set(ALL_TYPES);
  }
}
