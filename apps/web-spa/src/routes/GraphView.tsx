import { useEffect, useRef, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { EntityGraph } from "../components/graph/EntityGraph";
import { useGraph } from "../hooks/useGraph";
import { TYPE_META, detailPath, isGraphKind, type GraphKind } from "../lib/graphLayout";
import { emit } from "../lib/telemetry";
import "../components/graph/graph.css";

const SUPPORTED: GraphKind[] = ["contact", "project", "event", "action", "note", "interaction"];

interface TrailEntry {
  kind: GraphKind;
  id: string;
  label: string;
}

function GraphPage({ kind, id }: { kind: GraphKind; id: string }) {
  const navigate = useNavigate();
  const q = useGraph(kind, id);
  const [trail, setTrail] = useState<TrailEntry[]>([]);
  const lastSeen = useRef<string | null>(null);
  const center = q.data?.nodes?.find((n) => n.is_center) ?? null;
  const kindLabel = TYPE_META[kind].label;

  useEffect(() => {
    emit("graph_tab_open", { entity_type: kind, entity_id: id, source: "route" });
  }, [kind, id]);

  useEffect(() => {
    if (!center || !isGraphKind(center.entity_type)) return;
    const key = `${center.entity_type}:${center.id}`;
    if (key === lastSeen.current) return;
    lastSeen.current = key;
    const entry = { kind: center.entity_type, id: center.id, label: center.label };
    setTrail((t) => {
      const last = t[t.length - 1];
      return last && last.kind === entry.kind && last.id === entry.id ? t : [...t, entry];
    });
  }, [center]);

  const nodes = q.data?.nodes?.length ?? 0;
  const edges = q.data?.edges?.length ?? 0;
  return (
    <div className="page graph-page">
      <PageHeader
        title={`🕸️ ${center ? center.label : "(加载中)"} · ${kindLabel}关联图`}
        subtitle={
          <>
            {nodes} 个节点 · {edges} 条边
            {center ? (
              <>
                {" · "}
                <Link to={detailPath(kind, center.id)}>← 返回 {kindLabel}详情</Link>
              </>
            ) : null}
          </>
        }
      />
      {trail.length > 1 ? (
        <nav className="graph-trail" aria-label="路径">
          路径:{" "}
          {trail.map((t, i) => (
            <span key={`${t.kind}:${t.id}:${i}`}>
              {i > 0 ? " › " : null}
              <button
                type="button"
                onClick={() => {
                  setTrail(trail.slice(0, i + 1));
                  navigate(`/graph/${t.kind}/${t.id}`);
                }}
              >
                {TYPE_META[t.kind].icon} {t.label}
              </button>
            </span>
          ))}{" "}
          <button type="button" onClick={() => setTrail([])}>
            清空
          </button>
        </nav>
      ) : null}
      <EntityGraph
        centerType={kind}
        centerId={id}
        onOpen={(node) => {
          emit("graph_node_click", { entity_type: node.entity_type, center_type: kind, action: "drill" });
          if (isGraphKind(node.entity_type)) navigate(`/graph/${node.entity_type}/${node.id}`);
        }}
      />
      <div className="panel graph-footer">
        <b>提示:</b> 单击节点 = 打开该节点的关系图; 顶部面包屑可跳回任意层级。
      </div>
    </div>
  );
}

export default function GraphView() {
  const { entityType = "", entityId = "" } = useParams();
  if (!isGraphKind(entityType)) {
    return (
      <div className="page">
        <PageHeader title="关系图" />
        <div className="banner banner--error" role="alert">
          不支持的实体类型:{entityType}。仅支持 {SUPPORTED.join(", ")}。
        </div>
      </div>
    );
  }
  return <GraphPage kind={entityType} id={entityId} />;
}
