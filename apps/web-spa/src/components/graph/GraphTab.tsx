import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useNavigate, useSearchParams } from "react-router-dom";
import {
  ALL_TYPES,
  GRAPH_NODE_CAP,
  TYPE_META,
  filterStorageKey,
  graphTabPath,
  isGraphKind,
  parseSavedFilter,
  type GraphKind,
} from "../../lib/graphLayout";
import { emit } from "../../lib/telemetry";
import { EntityGraph } from "./EntityGraph";
import { GraphQuickCreateModal, type CreateKind, type GraphCenter } from "./GraphQuickCreateModal";
import { useGraph, usePrefetchGraph } from "../../hooks/useGraph";

function loadFilter(kind: string): Set<GraphKind> {
  try {
    return parseSavedFilter(localStorage.getItem(filterStorageKey(kind)));
  } catch {
    return new Set(ALL_TYPES);
  }
}

function saveFilter(kind: string, visible: Set<GraphKind>) {
  try {
    localStorage.setItem(filterStorageKey(kind), JSON.stringify(ALL_TYPES.filter((k) => visible.has(k))));
  } catch {
    // storage unavailable: the choice lasts for this visit only
  }
}

const tabStyle = (active: boolean) => ({
  background: active ? "#fff" : "transparent",
  borderBottom: active ? "2px solid #2563eb" : "2px solid transparent",
  color: active ? "#2563eb" : "#64748b",
  fontWeight: active ? 600 : undefined,
});

/** Details and graph tabs of a record screen; the detail content is the children. */
export function GraphTab({
  center,
  creatable = [],
  detailLabel = "详情",
  graphLabel = "🕸️ 关系图",
  bare = false,
  children,
}: {
  center: GraphCenter;
  creatable?: CreateKind[];
  detailLabel?: string;
  graphLabel?: string;
  bare?: boolean;
  children?: ReactNode;
}) {
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const active = params.get("tab") === "graph" ? "graph" : "detail";
  const prefetch = usePrefetchGraph(center.type, center.id);
  const [visible, setVisible] = useState(() => loadFilter(center.type));
  const [creating, setCreating] = useState(false);
  const graph = useGraph(center.type, center.id, active === "graph" || bare);

  useEffect(() => setVisible(loadFilter(center.type)), [center.type]);
  useEffect(() => {
    if (active === "graph") emit("graph_tab_open", { entity_type: center.type, entity_id: center.id, source: "tab" });
  }, [active, center.type, center.id]);

  const change = (next: Set<GraphKind>) => {
    setVisible(next);
    saveFilter(center.type, next);
  };
  const present = useMemo(() => {
    const kinds = new Set((graph.data?.nodes ?? []).filter((n) => !n.is_center).map((n) => n.entity_type));
    return ALL_TYPES.filter((k) => kinds.has(k));
  }, [graph.data]);
  const canCreate = creatable.length > 0;

  return (
    <div className="graph-tab">
      {!bare ? (
        <div className="tab-bar" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={active === "detail"}
            style={tabStyle(active === "detail")}
            onClick={() => setParams({}, { replace: false })}
          >
            {detailLabel}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={active === "graph"}
            style={tabStyle(active === "graph")}
            onMouseEnter={prefetch}
            onClick={() => setParams({ tab: "graph" })}
          >
            {graphLabel}
          </button>
        </div>
      ) : null}
      {active === "detail" && !bare ? children : null}
      {active === "graph" || bare ? (
        <div className="graph-tab__body">
          <div className="graph-filter" aria-label="筛选类型" role="group">
            {present.length > 1 ? (
              <>
                <span>筛选类型:</span>
                <button type="button" disabled={visible.size === ALL_TYPES.length} onClick={() => change(new Set(ALL_TYPES))}>
                  全选
                </button>
                <button type="button" disabled={visible.size === 0} onClick={() => change(new Set())}>
                  全不选
                </button>
              </>
            ) : null}
            {present.map((k) => (
              <label key={k} className="graph-chip" style={{ borderColor: visible.has(k) ? TYPE_META[k].color : "#e2e8f0" }}>
                <input
                  type="checkbox"
                  checked={visible.has(k)}
                  onChange={(e) => {
                    const next = new Set(visible);
                    if (e.target.checked) next.add(k);
                    else next.delete(k);
                    change(next);
                  }}
                />
                {TYPE_META[k].icon} {TYPE_META[k].label}
              </label>
            ))}
            {canCreate ? (
              <button type="button" className="graph-filter__new" onClick={() => setCreating(true)}>
                + 新建
              </button>
            ) : null}
          </div>
          <EntityGraph
            centerType={center.type}
            centerId={center.id}
            visible={visible}
            onQuickCreate={canCreate ? () => setCreating(true) : undefined}
            onOpen={(node) => {
              emit("graph_node_click", { entity_type: node.entity_type, center_type: center.type, action: "graph" });
              navigate(isGraphKind(node.entity_type) ? graphTabPath(node.entity_type, node.id) : "/");
            }}
          />
          {graph.data && present.length === 0 && canCreate ? (
            <div className="graph-empty">
              暂无关联 — 添加第一条{" "}
              <button type="button" onClick={() => setCreating(true)}>
                + 添加{TYPE_META[creatable[0]].label}
              </button>
            </div>
          ) : null}
          <p className="muted small">
            单击节点 = 查看该节点的关系图。
            {canCreate ? "点击 + 新建按钮即可在此添加关联实体。" : ""}
            超过 {GRAPH_NODE_CAP} 个节点的关联会被截断。
          </p>
        </div>
      ) : null}
      {creating ? <GraphQuickCreateModal center={center} creatable={creatable} onClose={() => setCreating(false)} /> : null}
    </div>
  );
}
