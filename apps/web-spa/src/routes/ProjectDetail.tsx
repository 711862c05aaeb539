import { useState } from "react";
import { QuickCreateContact } from "../components/people/ContactWidgets";
import { Link, useNavigate, useParams, useSearchParams } from "react-router-dom";
import { GraphTab } from "../components/graph/GraphTab";
import { BacklinksPanel } from "../components/notes/BacklinksPanel";
import { PageHeader } from "../components/PageHeader";
import { BackLink } from "../components/planning/BackLink";
import { Loading, PendingPage } from "../components/planning/PageStates";
import { useProjectActions } from "../hooks/useActions";
import { useProjectEvents } from "../hooks/useEvents";
import { useContactPage } from "../hooks/usePeople";
import {
  useMemberCandidates,
  useProject,
  useProjectMemberWrites,
  useProjectMembers,
  useProjectWrites,
  useStages,
  type ProjectMember,
} from "../hooks/useProjects";
import type { Action, Contact, Event } from "../lib/adapter";
import { backTarget } from "../lib/backTarget";
import { displayName } from "../lib/people/contactColor";
import { ask, notify } from "../lib/dialogs";
import { errorText } from "../lib/errorText";
import { ROLE_PRESETS, STATUSES, nextStage, priorityLabel, stageColor, statusMeta, statusText, templateLabel } from "../lib/planning/meta";
import { isCompleted } from "../lib/planning/projects";
import { dateOnly, dateTime, toDate } from "../lib/planning/time";
import { str } from "../lib/text";

type Tab = "overview" | "members" | "actions" | "events" | "graph";

export default function ProjectDetail() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const from = params.get("from");
  const [tab, setTab] = useState<Tab>(params.get("tab") === "graph" ? "graph" : "overview");
  const [busy, setBusy] = useState<"" | "delete" | "advance">("");
  const q = useProject(id);
  const writes = useProjectWrites();
  const p = q.data;
  const stages = useStages(str(p?.template)).data ?? [];
  const members = useProjectMembers(id);
  const actions = useProjectActions(id);
  const events = useProjectEvents(id);

  if (q.isError) return <PendingPage title="项目详情" failure={{ lead: "加载项目失败: ", error: q.error }} />;
  if (!p) return <PendingPage title="项目详情" />;

  async function remove() {
    if (!(await ask("确定要删除这个项目吗？\n关联的待办和日程不会被删除，但会解除与项目的关联。"))) return;
    setBusy("delete");
    try {
      await writes.remove(id);
      navigate(from || "/projects");
    } catch {
      setBusy("");
    }
  }

  const next = nextStage(stages, p.stage);
  async function advance() {
    if (!next) return;
    setBusy("advance");
    try {
      await writes.update({ id, stage: next });
    } catch {
      // the stage stays as shown
    }
    setBusy("");
  }

  const idx = stages.indexOf(str(p.stage));
  const evs = [...(events.data ?? [])].sort((a, b) => (toDate(a.start_at)?.getTime() ?? 0) - (toDate(b.start_at)?.getTime() ?? 0));
  const acts = actions.data ?? [];
  const mems = members.data ?? [];
  const here = `/projects/${id}`;
  const TABS: Array<[Tab, string]> = [
    ["overview", "总览"],
    ["members", `联系人 ${mems.length}`],
    ["actions", `待办 ${acts.length}`],
    ["events", `日程 ${evs.length}`],
    ["graph", "🕸️ 关系图"],
  ];

  return (
    <div className="page">
      <PageHeader
        back={<BackLink {...backTarget(from, "/projects")} />}
        title={str(p.title)}
        subtitle={
          <>
            <span className="pl-chip" style={{ background: "#f3f4f6", color: "#374151" }}>
              {templateLabel(p.template)}
            </span>{" "}
            {isCompleted(p) ? (
              <span className="pl-chip" style={{ background: "#dcfce7", color: "#15803d" }}>
                ✅ 已完成
              </span>
            ) : null}
            <div>
              开始: {dateOnly(p.start_at)}
              {toDate(p.due_at) ? ` · 截止: ${dateOnly(p.due_at)}` : ""}
              {toDate(p.completed_at) ? ` · 完成: ${dateTime(p.completed_at)}` : ""}
            </div>
          </>
        }
        actions={
          <>
            <Link className="pl-btn" to={`/graph/project/${id}`}>
              🕸️ 关联图
            </Link>
            <Link className="pl-btn" to={`/projects/${id}/edit?from=${encodeURIComponent(from || here)}`}>
              编辑
            </Link>
            <button type="button" className="pl-btn is-danger" disabled={busy === "delete"} onClick={() => void remove()}>
              {busy === "delete" ? "删除中…" : "删除"}
            </button>
          </>
        }
      />
      {stages.length > 0 ? (
        <div className="pl-stage-track" aria-label="阶段">
          {stages.map((s, i) => {
            const state = idx < 0 || i > idx ? "later" : i < idx ? "earlier" : "current";
            const style =
              state === "current"
                ? { background: stageColor(p.template, s), color: "#fff", fontWeight: 700 }
                : state === "earlier"
                  ? { background: "#e0e7ff", color: "#6366f1" }
                  : { background: "#f3f4f6", color: "#9ca3af", border: "1px dashed #d1d5db" };
            return (
              <span key={s} style={{ display: "contents" }}>
                <span className="pl-stage" style={style} aria-current={state === "current" ? "step" : undefined}>
                  {s}
                </span>
                {i < stages.length - 1 ? (
                  <span className="pl-connector" style={{ background: state === "earlier" ? "#6366f1" : "#e5e7eb" }} />
                ) : null}
              </span>
            );
          })}
        </div>
      ) : null}
      {next ? (
        <button type="button" className="pl-btn is-primary" disabled={busy === "advance"} onClick={() => void advance()}>
          {busy === "advance" ? "推进中…" : `推进到下一阶段：${next}`}
        </button>
      ) : null}
      <div className="pl-tabs" role="tablist">
        {TABS.map(([t, label]) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            className={tab === t ? "is-active" : ""}
            onClick={() => setTab(t)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "overview" ? (
        <>
          <Overview members={mems} actions={acts} events={evs} onTab={setTab} />
          <BacklinksPanel entityType="project" entityId={id} />
        </>
      ) : tab === "members" ? (
        <Members projectId={id} members={mems} loading={members.isPending} />
      ) : tab === "actions" ? (
        <ActionsTab id={id} actions={acts} loading={actions.isPending} />
      ) : tab === "events" ? (
        <EventsTab id={id} events={evs} loading={events.isPending} />
      ) : (
        <div className="pl-card">
          <Link to={`/graph/project/${id}`}>🕸️ 关联图</Link>
          <GraphTab center={{ type: "project", id }} bare />
        </div>
      )}
    </div>
  );
}

function Overview({
  members,
  actions,
  events,
  onTab,
}: {
  members: ProjectMember[];
  actions: Action[];
  events: Event[];
  onTab: (t: Tab) => void;
}) {
  const since = Date.now() - 86_400_000;
  const upcoming = events.filter((e) => (toDate(e.start_at)?.getTime() ?? -Infinity) >= since).length;
  const counts = STATUSES.map((s) => [actions.filter((a) => a.status === s).length, statusMeta(s).label] as const)
    .filter(([n]) => n > 0)
    .map(([n, l]) => `${n} ${l}`)
    .join(" · ");
  const card = (icon: string, label: string, value: number, sub: string, cta: string, t: Tab) => (
    <button type="button" className="pl-card" style={{ textAlign: "left" }} onClick={() => onTab(t)}>
      <div>
        {icon} {label}
      </div>
      <strong style={{ fontSize: 24 }}>{value}</strong>
      <div className="pl-muted small">{sub}</div>
      <div className="small">{cta} →</div>
    </button>
  );
  return (
    <div className="pl-grid3">
      {card(
        "👥",
        "联系人",
        members.length,
        members.length ? "已建立关系" : "项目里最重要的资产",
        members.length ? "查看联系人" : "添加联系人",
        "members",
      )}
      {card("✅", "待办", actions.length, actions.length ? counts : "尚无待办", "管理待办", "actions")}
      {card("📅", "日程", upcoming, events.length ? `${events.length} 个总计 · ${upcoming} 个即将到来` : "尚无日程", "查看日程", "events")}
    </div>
  );
}

function Members({ projectId, members, loading }: { projectId: string; members: ProjectMember[]; loading: boolean }) {
  const memberWrites = useProjectMemberWrites(projectId);
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);

  async function setRole(contactId: string, role: string) {
    setEditing(null);
    try {
      await memberWrites.add(contactId, role);
    } catch (e) {
      void notify("更新角色失败：" + errorText(e));
    }
  }
  async function remove(m: ProjectMember) {
    if (!(await ask(`从项目中移除「${str(m.nickname)}」？`))) return;
    try {
      await memberWrites.remove(str(m.contact_id) || m.id);
    } catch {
      // nothing to show; the list reloads as it is
    }
  }

  return (
    <section>
      <h2 style={{ fontSize: 15, display: "flex", justifyContent: "space-between" }}>
        关联联系人
        <button type="button" className="pl-btn" onClick={() => setOpen(!open)}>
          {open ? "关闭" : "+ 添加联系人"}
        </button>
      </h2>
      {open ? <MemberPicker projectId={projectId} members={members} /> : null}
      {loading ? (
        <Loading />
      ) : members.length === 0 ? (
        <div className="pl-empty">
          <div>👥</div>
          <div className="pl-empty__title">还没有联系人</div>
          <button type="button" className="pl-btn" onClick={() => setOpen(true)}>
            添加第一位联系人
          </button>
        </div>
      ) : (
        members.map((m) => {
          const cid = str(m.contact_id) || m.id;
          const tags = Array.isArray(m.tags) ? m.tags.map((t) => str(t.name)).join(" · ") : "";
          return (
            <div key={cid} className="pl-row">
              <div className="pl-row__main">
                <Link to={`/contacts/${cid}?from=/projects/${projectId}`}>{str(m.nickname)}</Link>
                <div className="pl-row__meta">
                  <span>
                    {str(m.company) || "—"}
                    {str(m.title) ? ` · ${str(m.title)}` : ""}
                  </span>
                  {tags ? <span>{tags}</span> : null}
                </div>
              </div>
              {editing === cid ? (
                <span>
                  {ROLE_PRESETS.map((r) => (
                    <button
                      key={r}
                      type="button"
                      className={"pl-chip" + (r === m.role ? " is-active" : "")}
                      style={r === m.role ? { background: "var(--accent-soft)" } : undefined}
                      onClick={() => void setRole(cid, r)}
                    >
                      {r}
                    </button>
                  ))}
                  <button type="button" className="pl-chip" onClick={() => setEditing(null)}>
                    ✕
                  </button>
                </span>
              ) : (
                <button type="button" className="pl-chip" title={str(m.role) ? "点击修改角色" : "设置角色"} onClick={() => setEditing(cid)}>
                  {str(m.role) ? `${str(m.role)} ✎` : "+ 角色"}
                </button>
              )}
              <button type="button" className="pl-btn" onClick={() => void remove(m)}>
                移除
              </button>
            </div>
          );
        })
      )}
    </section>
  );
}

function MemberPicker({ projectId, members }: { projectId: string; members: ProjectMember[] }) {
  const memberWrites = useProjectMemberWrites(projectId);
  const [text, setText] = useState("");
  const [roles, setRoles] = useState<Record<string, string>>({});
  const [adding, setAdding] = useState(false);
  const t = text.trim();
  const page = useContactPage();
  const found = useMemberCandidates(t);
  const candidates: Contact[] = t === "" ? (page.data?.items ?? []).slice(0, 50) : (found.data?.contacts ?? []);
  const memberIds = new Set(members.map((m) => str(m.contact_id) || m.id));

  async function add(c: Contact) {
    setAdding(true);
    try {
      const role = (roles[c.id] ?? "").trim();
      await memberWrites.add(c.id, role === "" ? null : role);
      setRoles((r) => {
        const n = { ...r };
        delete n[c.id];
        return n;
      });
    } catch (e) {
      void notify("添加联系人失败：" + errorText(e));
    }
    setAdding(false);
  }

  // A contact made here joins the project at once, with no role.
  async function created(c: Contact) {
    try {
      await memberWrites.add(c.id, null);
    } catch (e) {
      void notify("添加联系人失败：" + errorText(e));
    }
  }

  const busy = t === "" ? page.isPending : found.isPending;
  return (
    <div className="pl-card" style={{ marginBottom: 12 }}>
      <input className="pl-search" placeholder="搜索联系人（昵称/姓名/公司）…" value={text} onChange={(e) => setText(e.target.value)} />
      {candidates.length === 0 ? (
        <div className="pl-muted small pl-pad">{t !== "" ? (busy ? "搜索中…" : "没有匹配结果") : busy ? "加载中…" : "通讯录为空"}</div>
      ) : (
        candidates.map((c) => {
          const member = memberIds.has(c.id);
          return (
            <div key={c.id} className="pl-row" style={member ? { opacity: 0.5 } : undefined}>
              <div className="pl-row__main">
                {displayName(c, "未命名")} <span className="pl-muted small">{str(c.company)}</span>
              </div>
              {member ? (
                <span className="pl-muted small">已添加</span>
              ) : (
                <>
                  {ROLE_PRESETS.map((r) => (
                    <button
                      key={r}
                      type="button"
                      className="pl-chip"
                      aria-pressed={roles[c.id] === r}
                      style={roles[c.id] === r ? { background: "var(--accent-soft)", color: "var(--accent)" } : undefined}
                      onClick={() => setRoles({ ...roles, [c.id]: r })}
                    >
                      {r}
                    </button>
                  ))}
                  <button type="button" className="pl-btn" disabled={adding} onClick={() => void add(c)}>
                    添加
                  </button>
                </>
              )}
            </div>
          );
        })
      )}
      <QuickCreateContact initialNickname={text} onCreated={(c) => void created(c)} />
    </div>
  );
}

function ActionsTab({ id, actions, loading }: { id: string; actions: Action[]; loading: boolean }) {
  const target = `/actions/new?from=/projects/${id}&projectId=${id}`;
  return (
    <section>
      <h2 style={{ fontSize: 15, display: "flex", justifyContent: "space-between" }}>
        关联待办
        <Link className="pl-btn" to={target}>
          + 新建待办
        </Link>
      </h2>
      {loading ? (
        <Loading />
      ) : actions.length === 0 ? (
        <div className="pl-empty">
          <div>✅</div>
          <div className="pl-empty__title">还没有待办</div>
          <Link className="pl-btn" to={target}>
            创建第一个待办
          </Link>
        </div>
      ) : (
        actions.map((a) => {
          const done = a.status === "done";
          return (
            <Link key={a.id} to={`/actions/${a.id}?from=/projects/${id}`} className="pl-row">
              <div className="pl-row__main">
                <div className={done ? "pl-struck" : ""}>{str(a.title)}</div>
                <div className="pl-row__meta">
                  {toDate(a.due_at) ? <span>截止: {dateTime(a.due_at)}</span> : null}
                  <span className="pl-chip">优先级: {priorityLabel(a.priority)}</span>
                  <span
                    className="pl-chip"
                    style={done ? { background: "#dcfce7", color: "#15803d" } : { background: "#eef2ff", color: "#4338ca" }}
                  >
                    {statusText(a.status)}
                  </span>
                </div>
              </div>
            </Link>
          );
        })
      )}
    </section>
  );
}

function EventsTab({ id, events, loading }: { id: string; events: Event[]; loading: boolean }) {
  const target = `/events/new?from=/projects/${id}&projectId=${id}`;
  return (
    <section>
      <h2 style={{ fontSize: 15, display: "flex", justifyContent: "space-between" }}>
        关联日程
        <Link className="pl-btn" to={target}>
          + 新建日程
        </Link>
      </h2>
      {loading ? (
        <Loading />
      ) : events.length === 0 ? (
        <div className="pl-empty">
          <div>📅</div>
          <div className="pl-empty__title">还没有日程</div>
          <Link className="pl-btn" to={target}>
            安排第一个日程
          </Link>
        </div>
      ) : (
        events.map((e) => (
          <Link key={e.id} to={`/events/${e.id}?from=/projects/${id}`} className="pl-row">
            <div className="pl-row__main">
              <div>{str(e.title)}</div>
              <div className="pl-row__meta">
                <span>
                  {dateTime(e.start_at)}
                  {toDate(e.end_at) ? ` – ${dateTime(e.end_at)}` : ""}
                  {str(e.location) ? ` · ${str(e.location)}` : ""}
                </span>
                <span className="pl-chip">{str(e.type)}</span>
              </div>
            </div>
          </Link>
        ))
      )}
    </section>
  );
}
