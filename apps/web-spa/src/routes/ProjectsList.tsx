import { useMemo, useState } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { Banner, Empty, Loading, LoadingUser } from "../components/planning/PageStates";
import { StageDot, TemplateBadge } from "../components/planning/ProjectWidgets";
import { useArchiveCounts } from "../hooks/useArchive";
import { useProjects } from "../hooks/useProjects";
import { useUserId } from "../hooks/useLocalUser";
import type { Project } from "../lib/adapter";
import { TEMPLATES, templateColor, templateLabel } from "../lib/planning/meta";
import { isCompleted } from "../lib/planning/projects";
import { dateOnly, toDate } from "../lib/planning/time";
import { str } from "../lib/text";

type StatusFilter = "all" | "active" | "done";
const STATUS_FILTERS: Array<[StatusFilter, string, string]> = [
  ["all", "全部", "#9ca3af"],
  ["active", "进行中", "#6366f1"],
  ["done", "已完成", "#16a34a"],
];

export default function ProjectsList() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <List />;
}

const UNARCHIVED = { archived: "false" };
// One empty list for every render while the projects load, so the filtered list keeps its result.
const NO_PROJECTS: Project[] = [];

function List() {
  const q = useProjects(UNARCHIVED);
  const counts = useArchiveCounts();
  const [search, setSearch] = useState("");
  const [status, setStatus] = useState<StatusFilter>("all");
  const [template, setTemplate] = useState("all");
  const all = q.data ?? NO_PROJECTS;

  const byStatus = (p: Project, s: StatusFilter) => s === "all" || (s === "done") === isCompleted(p);
  const byTemplate = (p: Project, t: string) => t === "all" || p.template === t;
  const shown = useMemo(() => {
    const t = search.trim().toLowerCase();
    return all.filter(
      (p) =>
        (t === "" || str(p.title).toLowerCase().includes(t) || str(p.stage).toLowerCase().includes(t)) &&
        byStatus(p, status) &&
        byTemplate(p, template),
    );
  }, [all, search, status, template]);

  if (q.isError) {
    return (
      <div className="page">
        <PageHeader title="项目" />
        <Banner lead="加载失败: " error={q.error} />
      </div>
    );
  }
  const archived = typeof counts.data?.project === "number" ? counts.data.project : 0;
  const newLink = (
    <Link className="pl-btn is-primary" to="/projects/new">
      + 新建项目
    </Link>
  );
  return (
    <div className="page">
      <PageHeader title="项目" subtitle={`共 ${all.length} 个项目 · 筛选后 ${shown.length} 个`} actions={newLink} />
      <div className="pl-layout">
        <aside className="pl-side">
          <input className="pl-search" placeholder="🔍 搜索项目…" value={search} onChange={(e) => setSearch(e.target.value)} />
          <div>
            <h3>状态</h3>
            {STATUS_FILTERS.map(([v, label, color]) => (
              <button key={v} type="button" className={"pl-filter" + (status === v ? " is-active" : "")} onClick={() => setStatus(v)}>
                <span className="pl-dot" style={{ background: color }} /> {label}
                <span className="pl-count">{all.filter((p) => byStatus(p, v)).length}</span>
              </button>
            ))}
          </div>
          <div>
            <h3>模板</h3>
            {(["all", ...TEMPLATES] as string[]).map((t) => (
              <button key={t} type="button" className={"pl-filter" + (template === t ? " is-active" : "")} onClick={() => setTemplate(t)}>
                <span className="pl-dot" style={{ background: t === "all" ? "#9ca3af" : templateColor(t) }} />
                {t === "all" ? "全部" : templateLabel(t)}
                <span className="pl-count">{all.filter((p) => byTemplate(p, t)).length}</span>
              </button>
            ))}
          </div>
          <Link className="pl-filter pl-muted" to="/archive">
            📦 已归档 {archived} 项 <span className="pl-count">查看 →</span>
          </Link>
        </aside>
        <main>
          {q.isPending ? (
            <Loading text="加载项目…" />
          ) : all.length === 0 ? (
            <Empty title="还没有项目" hint="从一个项目模板开始，管理你的工作流">
              {newLink}
            </Empty>
          ) : shown.length === 0 ? (
            <Empty title="没有匹配的项目" hint="试试切换筛选条件" />
          ) : (
            shown.map((p) => (
              <Link key={p.id} to={`/projects/${p.id}?from=/projects`} className="pl-card pl-project-card">
                <span className="pl-tile" style={{ background: templateColor(p.template) + "18" }}>
                  📁
                </span>
                <span className="pl-row__main">
                  <div className="pl-row__title">{str(p.title)}</div>
                  <div className="pl-row__meta">
                    <span className="pl-slot">
                      {isCompleted(p) ? (
                        <span className="pl-chip" style={{ background: "#dcfce7", color: "#15803d" }}>
                          ✅ 已完成
                        </span>
                      ) : null}
                    </span>
                    <TemplateBadge template={p.template} />
                    <span>
                      <StageDot template={p.template} stage={p.stage} /> {str(p.stage)}
                    </span>
                    <span className="pl-slot">{toDate(p.due_at) ? `截止: ${dateOnly(p.due_at)}` : ""}</span>
                  </div>
                </span>
                <span className="pl-muted">→</span>
              </Link>
            ))
          )}
        </main>
      </div>
    </div>
  );
}
