import "./graph.css";
import { useMemo, useState } from "react";
import {
  CANVAS,
  CENTER_RADIUS,
  NODE_RADIUS,
  TYPE_META,
  cutText,
  filterAndCap,
  layoutGraph,
  type GraphKind,
  type GraphNode,
} from "../../lib/graphLayout";
import { useGraph } from "../../hooks/useGraph";
import { errorText } from "../../lib/errorText";

const meta = (kind: string) => TYPE_META[kind as GraphKind];

/** The radial picture of one record's neighbours. */
export function EntityGraph(props: {
  centerType: string;
  centerId: string;
  visible?: Set<string> | null;
  onOpen: (node: GraphNode) => void;
  onQuickCreate?: () => void;
  bare?: boolean;
}) {
  const { centerType, centerId, visible, onOpen, onQuickCreate, bare } = props;
  const q = useGraph(centerType, centerId);
  const capped = useMemo(() => filterAndCap(q.data, visible), [q.data, visible]);
  const layout = useMemo(() => layoutGraph(capped.drawn), [capped.drawn]);
  const [hover, setHover] = useState<GraphNode | null>(null);

  if (q.isError)
    return bare ? null : (
      <div className="banner banner--error" role="alert">
        加载失败：{errorText(q.error)}
      </div>
    );
  if (!q.data) return bare ? null : <div className="muted">加载中…</div>;

  const { center } = capped;
  const pos = new Map(layout.placed.map((p) => [p.node, p]));
  const placedByKey = new Map(layout.placed.map((p) => [`${p.node.entity_type}\u0000${p.node.id}`, p]));
  const ordered = hover && pos.has(hover) ? [...layout.placed.filter((p) => p.node !== hover), pos.get(hover)!] : layout.placed;
  const centerMeta = center ? meta(center.entity_type) : undefined;

  return (
    <div className="entity-graph">
      {capped.hidden > 0 ? (
        <div className="banner banner--warn">
          ⚠️ 还有 {capped.hidden} 个关联未显示(共 {capped.total} 个)。
        </div>
      ) : null}
      <svg
        viewBox={`0 0 ${CANVAS.width} ${CANVAS.height}`}
        width="100%"
        role="img"
        aria-label="关系图"
        style={{ maxWidth: CANVAS.width, display: "block" }}
      >
        <defs>
          <linearGradient id="graph-bg" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="#fafbff" />
            <stop offset="100%" stopColor="#f3f4f8" />
          </linearGradient>
        </defs>
        <rect x={0} y={0} width={CANVAS.width} height={CANVAS.height} fill="url(#graph-bg)" />
        <circle cx={CANVAS.cx} cy={CANVAS.cy} r={260} fill="none" stroke="#e5e7eb" strokeDasharray="2 4" opacity={0.4} />
        {capped.edges.map((e, i) => {
          const end = placedByKey.get(`${e.to_type}\u0000${e.to_id}`) ?? placedByKey.get(`${e.from_type}\u0000${e.from_id}`);
          if (!end) return null;
          return (
            <line
              key={i}
              className="graph-edge"
              data-to={`${e.to_type}:${e.to_id}`}
              x1={CANVAS.cx}
              y1={CANVAS.cy}
              x2={end.x}
              y2={end.y}
              stroke={meta(end.node.entity_type)?.color ?? "#94a3b8"}
              strokeWidth={1.5}
              opacity={0.5}
            />
          );
        })}
        {center ? (
          <g className="graph-center" data-kind={center.entity_type} data-id={center.id}>
            <circle cx={CANVAS.cx} cy={CANVAS.cy} r={CENTER_RADIUS} fill={centerMeta?.color ?? "#94a3b8"} stroke="#1e293b" />
            <text x={CANVAS.cx} y={CANVAS.cy} textAnchor="middle" dominantBaseline="central" fontSize={28}>
              {centerMeta?.icon ?? "•"}
            </text>
            <text x={CANVAS.cx} y={CANVAS.cy + CENTER_RADIUS + 18} textAnchor="middle" fontSize={14} fontWeight={600} fill="#1e293b">
              {cutText(center.label, 18)}
            </text>
          </g>
        ) : null}
        {center && onQuickCreate ? (
          <g className="graph-badge" role="button" aria-label="新建关联" style={{ cursor: "pointer" }} onClick={onQuickCreate}>
            <circle cx={CANVAS.cx + CENTER_RADIUS - 4} cy={CANVAS.cy - CENTER_RADIUS + 4} r={13} fill="#fff" stroke="#1e293b" />
            <text
              x={CANVAS.cx + CENTER_RADIUS - 4}
              y={CANVAS.cy - CENTER_RADIUS + 4}
              textAnchor="middle"
              dominantBaseline="central"
              fontSize={18}
            >
              +
            </text>
          </g>
        ) : null}
        {layout.sectors.map((s) => (
          <text key={s.kind} className="graph-sector" x={s.x} y={s.y} textAnchor={s.anchor} fontSize={12} fill="#475569">
            {s.text}
          </text>
        ))}
        {ordered.map((p) => {
          const m = meta(p.node.entity_type);
          const big = p.node === hover;
          return (
            <g
              key={`${p.node.entity_type}:${p.node.id}`}
              className="graph-node"
              data-kind={p.node.entity_type}
              data-id={p.node.id}
              role="button"
              aria-label={p.node.label}
              style={{ cursor: "pointer" }}
              onMouseEnter={() => setHover(p.node)}
              onMouseLeave={() => setHover((h) => (h === p.node ? null : h))}
              onClick={() => onOpen(p.node)}
            >
              <circle cx={p.x} cy={p.y} r={big ? 34 : NODE_RADIUS} fill="#fff" stroke={m.color} strokeWidth={big ? 3 : 2} />
              <text x={p.x} y={p.y} textAnchor="middle" dominantBaseline="central" fontSize={big ? 24 : 18}>
                {m.icon}
              </text>
              <text
                x={p.x}
                y={p.y + (big ? 34 : NODE_RADIUS) + 14}
                textAnchor="middle"
                fontSize={big ? 14 : 11}
                fontWeight={big ? 600 : undefined}
                fill="#334155"
              >
                {cutText(p.node.label, big ? 18 : 14)}
              </text>
            </g>
          );
        })}
        {layout.placed.length === 0 ? (
          <text x={CANVAS.cx} y={300 + 230 + 40} textAnchor="middle" fill="#94a3b8" fontSize={14}>
            暂无关联
          </text>
        ) : null}
      </svg>
    </div>
  );
}
