import { useState } from "react";
import { Link, useNavigate, useParams, useSearchParams } from "react-router-dom";
import { GraphTab } from "../components/graph/GraphTab";
import { BacklinksPanel } from "../components/notes/BacklinksPanel";
import { PageHeader } from "../components/PageHeader";
import { BackLink } from "../components/planning/BackLink";
import { PendingPage } from "../components/planning/PageStates";
import { useEvent, useEventWrites } from "../hooks/useEvents";
import { backTarget } from "../lib/backTarget";
import { ask } from "../lib/dialogs";
import { EVENT_PRESETS, categoryMeta } from "../lib/planning/meta";
import { fullStamp, toDate } from "../lib/planning/time";
import { str } from "../lib/text";

export default function EventDetail() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from");
  const q = useEvent(id);
  const writes = useEventWrites();
  const [deleting, setDeleting] = useState(false);

  if (q.isError) return <PendingPage title="日程详情" failure={{ lead: "加载日程失败: ", error: q.error }} />;
  const e = q.data;
  if (!e) return <PendingPage title="日程详情" />;

  async function remove() {
    if (!(await ask("确定要删除这个日程吗？此操作不可恢复。"))) return;
    setDeleting(true);
    try {
      await writes.remove(id);
      navigate(from || "/calendar");
    } catch {
      setDeleting(false);
    }
  }

  const m = str(e.type) ? categoryMeta(e.type, EVENT_PRESETS) : null;
  const lead = typeof e.reminder_lead_minutes === "number" ? e.reminder_lead_minutes : null;
  return (
    <div className="page">
      <PageHeader
        back={<BackLink {...backTarget(from, "/calendar")} />}
        title={`📅 ${str(e.title)}`}
        subtitle={
          <>
            {m ? `${m.icon} ${m.label}` : ""} · {fullStamp(e.start_at)}
            {toDate(e.end_at) ? ` – ${fullStamp(e.end_at)}` : ""}
          </>
        }
        actions={
          <>
            <Link className="pl-btn" to={`/events/${id}/edit?from=${encodeURIComponent(from || `/events/${id}`)}`}>
              编辑
            </Link>
            <button type="button" className="pl-btn is-danger" disabled={deleting} onClick={() => void remove()}>
              {deleting ? "删除中…" : "删除"}
            </button>
          </>
        }
      />
      <GraphTab center={{ type: "event", id }}>
        <section className="pl-card">
          <h2 style={{ fontSize: 15, marginTop: 0 }}>详情</h2>
          <dl className="pl-dl">
            <dt>类型</dt>
            <dd>{m ? `${m.icon} ${m.label}` : "—"}</dd>
            <dt>开始时间</dt>
            <dd>{fullStamp(e.start_at)}</dd>
            <dt>结束时间</dt>
            <dd>{toDate(e.end_at) ? fullStamp(e.end_at) : "—"}</dd>
            <dt>提前提醒</dt>
            <dd>{lead == null ? "—" : `⏰ ${lead} 分钟`}</dd>
            <dt>地点</dt>
            <dd>{str(e.location) ? `📍 ${str(e.location)}` : "—"}</dd>
          </dl>
          <h2 style={{ fontSize: 15 }}>关联</h2>
          <dl className="pl-dl">
            <dt>参与者</dt>
            <dd>
              {str(e.contact_id) ? (
                <Link className="pl-chip" to={`/contacts/${str(e.contact_id)}`}>
                  {str(e.contact_nickname) || "?"}
                </Link>
              ) : (
                "—"
              )}
            </dd>
            <dt>项目</dt>
            <dd>{e.project_id && e.project_title ? <span className="pl-chip">{str(e.project_title)}</span> : "—"}</dd>
          </dl>
        </section>
        <BacklinksPanel entityType="event" entityId={id} />
      </GraphTab>
    </div>
  );
}
