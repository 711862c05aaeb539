import { useState } from "react";
import { Link, useNavigate, useParams, useSearchParams } from "react-router-dom";
import { GraphTab } from "../components/graph/GraphTab";
import { BacklinksPanel } from "../components/notes/BacklinksPanel";
import { PageHeader } from "../components/PageHeader";
import { BackLink } from "../components/planning/BackLink";
import { PendingPage } from "../components/planning/PageStates";
import { useAction, useActionWrites } from "../hooks/useActions";
import { useProject } from "../hooks/useProjects";
import { backTarget } from "../lib/backTarget";
import { ask } from "../lib/dialogs";
import { ACTION_PRESETS, categoryMeta, priorityBadge, priorityMeta, statusText } from "../lib/planning/meta";
import { fullStamp, toDate } from "../lib/planning/time";
import { statusChange } from "../lib/planning/board";
import { str } from "../lib/text";

export default function ActionDetail() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from");
  const q = useAction(id);
  const writes = useActionWrites();
  const a = q.data;
  const project = useProject(str(a?.project_id));
  const [busy, setBusy] = useState<"" | "status" | "delete">("");

  if (q.isError) return <PendingPage title="待办详情" failure={{ lead: "加载待办失败: ", error: q.error }} />;
  if (!a) return <PendingPage title="待办详情" />;

  const done = a.status === "done";
  const back = backTarget(from, "/actions");

  async function setStatus() {
    setBusy("status");
    try {
      await writes.update(statusChange(id, done ? "open" : "done", new Date()));
    } catch {
      // the screen stays as it was
    }
    setBusy("");
  }

  async function remove() {
    if (!(await ask("确定要删除这个待办吗？此操作不可恢复。"))) return;
    setBusy("delete");
    try {
      await writes.remove(id);
      navigate(from || "/actions");
    } catch {
      setBusy("");
    }
  }

  const p = typeof a.priority === "number" ? a.priority : 0;
  const cat = str(a.category) ? categoryMeta(a.category, ACTION_PRESETS) : null;
  return (
    <div className="page">
      <PageHeader
        back={<BackLink {...back} />}
        title={
          <span className={done ? "pl-struck" : ""}>
            {done ? "✅" : "📌"} {str(a.title)}
          </span>
        }
        subtitle={
          <>
            {statusText(a.status)}
            {p > 0 ? (
              <span className="pl-chip" style={{ background: priorityBadge(p).bg, color: priorityBadge(p).fg, marginLeft: 6 }}>
                {priorityMeta(p).label}
              </span>
            ) : null}
            {toDate(a.due_at) ? ` · 截止 ${fullStamp(a.due_at)}` : null}
          </>
        }
        actions={
          <>
            <Link className="pl-btn" to={`/actions/${id}/edit?from=${encodeURIComponent(from || `/actions/${id}`)}`}>
              编辑
            </Link>
            <button type="button" className="pl-btn is-danger" disabled={busy === "delete"} onClick={() => void remove()}>
              {busy === "delete" ? "删除中…" : "删除"}
            </button>
          </>
        }
      />
      <GraphTab center={{ type: "action", id }}>
        <section className="pl-card">
          <h2 style={{ fontSize: 15, marginTop: 0 }}>详情</h2>
          <dl className="pl-dl">
            <dt>分类</dt>
            <dd>{cat ? `${cat.icon} ${cat.label}` : "—"}</dd>
            <dt>截止时间</dt>
            <dd>{toDate(a.due_at) ? `📅 ${fullStamp(a.due_at)}` : "—"}</dd>
            <dt>关联联系人</dt>
            <dd>{a.contact_id ? str(a.contact_nickname) || "?" : "—"}</dd>
            <dt>关联项目</dt>
            <dd>{project.data ? str(project.data.title) : "—"}</dd>
            {str(a.completed_at) ? (
              <>
                <dt>完成时间</dt>
                <dd>✅ {fullStamp(a.completed_at)}</dd>
              </>
            ) : null}
            <dt>创建</dt>
            <dd>{fullStamp(a.created_at)}</dd>
          </dl>
          <div style={{ marginTop: 12 }}>
            <button type="button" className="pl-btn is-primary" disabled={busy === "status"} onClick={() => void setStatus()}>
              {done ? (busy === "status" ? "处理中…" : "↺ 重新打开") : busy === "status" ? "完成中…" : "✓ 标记完成"}
            </button>
          </div>
        </section>
        <BacklinksPanel entityType="action" entityId={id} />
      </GraphTab>
    </div>
  );
}
