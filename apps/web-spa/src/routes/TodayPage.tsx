import { useState, type ReactNode } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ContactBadge, ReminderCountdown } from "../components/people/ContactWidgets";
import { InteractionSourceTag } from "../components/people/InteractionSourceTag";
import { Banner, LoadingUser } from "../components/planning/PageStates";
import { ProjectBadge } from "../components/planning/ProjectWidgets";
import { useActionWrites, useActions } from "../hooks/useActions";
import { useUpcomingEvents } from "../hooks/useEvents";
import { useProjects } from "../hooks/useProjects";
import { useRecentNotes, useTodayContacts, useTodayInteractions } from "../hooks/useToday";
import { useUserId } from "../hooks/useLocalUser";
import type { Action } from "../lib/adapter";
import { statusChange } from "../lib/planning/board";
import { str } from "../lib/text";
import { daysSinceLabel, formatDayLabel, relativeDueLabel } from "../lib/planning/labels";
import { hhmm, monthDay, toDate } from "../lib/planning/time";
import {
  activeProjects,
  dueActions,
  overdueCount,
  recentInteractions,
  suggestedContacts,
  todayMarks,
  windowEvents,
} from "../lib/planning/today";

export default function TodayPage() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <Today />;
}

const TODAY_ACTIONS = { archived: "false", limit: 200 };
const TODAY_PROJECTS = { archived: "false", limit: 200 };

function Today() {
  const writes = useActionWrites();
  const actions = useActions(TODAY_ACTIONS, { key: ["today", TODAY_ACTIONS] });
  const events = useUpcomingEvents(10);
  const interactions = useTodayInteractions();
  const projects = useProjects(TODAY_PROJECTS);
  const contacts = useTodayContacts();
  const notes = useRecentNotes();
  const [ticking, setTicking] = useState<string | null>(null);

  const failed = [actions, events, interactions, contacts].find((q) => q.isError);
  if (failed) {
    return (
      <div className="page">
        <PageHeader title="今天" />
        <Banner lead="加载失败: " error={failed.error} />
      </div>
    );
  }

  const now = new Date();
  const m = todayMarks(now);
  const due = dueActions(actions.data ?? [], m);
  const overdue = overdueCount(due, m);
  const evs = windowEvents(events.data ?? [], m);
  const inters = recentInteractions(interactions.data ?? [], m);
  const active = activeProjects(projects.data ?? []);
  const suggested = suggestedContacts(contacts.data?.items ?? [], now);
  const noteList = notes.isError ? [] : (notes.data?.items ?? []).slice(0, 5);
  const planLoading = actions.isPending || events.isPending || interactions.isPending;

  async function tick(a: Action) {
    setTicking(a.id);
    try {
      await writes.update(statusChange(a.id, a.status === "done" ? "open" : "done", new Date()));
    } catch {
      // the row stays as it was
    }
    setTicking(null);
  }

  return (
    <div className="page">
      <PageHeader
        title="今天"
        subtitle={now.toLocaleDateString("zh-CN", { year: "numeric", month: "long", day: "numeric", weekday: "long" })}
      />
      <div className="pl-today-counters">
        <Link to="/actions?from=/today" className="pl-card pl-counter">
          🎯 待办
          <strong>{due.length}</strong>
          {overdue > 0 ? <span className="pl-danger small">{overdue} 已过期</span> : <span className="pl-muted small">全部按时</span>}
        </Link>
        <Link to="/calendar?from=/today" className="pl-card pl-counter">
          📅 日程
          <strong>{evs.length}</strong>
          <span className="pl-muted small">接下来 3 天</span>
        </Link>
        <Link to="/projects?from=/today" className="pl-card pl-counter">
          📁 项目
          <strong>{active.length}</strong>
          <span className="pl-muted small">进行中</span>
        </Link>
      </div>
      <div className="pl-today-grid">
        <TodaySection
          title="🎯 今日待办"
          to="/actions"
          loading={planLoading}
          empty={due.length === 0}
          emptyText="🎉 今天没有到期的事"
          hint="享受一段没有 deadline 的时光"
        >
          {due.map((a) => {
            const done = a.status === "done";
            const late = !done && (toDate(a.due_at)?.getTime() ?? Infinity) < now.getTime();
            return (
              <div key={a.id} className="pl-row" style={done ? { opacity: 0.55 } : undefined}>
                <input
                  type="checkbox"
                  checked={done}
                  disabled={ticking === a.id}
                  aria-label={done ? "标记未完成" : "标记完成"}
                  onChange={() => void tick(a)}
                />
                <Link className="pl-row__main" to={`/actions/${a.id}?from=/today`}>
                  {late ? "⏰" : "📌"} <span className={done ? "pl-struck" : ""}>{str(a.title)}</span>{" "}
                  <ProjectBadge project={a.project_title} compact />
                  <ContactBadge contact={str(a.contact_nickname)} compact />
                  <span className={late ? "pl-danger small" : "pl-muted small"}> {relativeDueLabel(a.due_at, now)}</span>
                </Link>
              </div>
            );
          })}
        </TodaySection>
        <TodaySection
          title="近期日程"
          to="/calendar"
          loading={planLoading}
          empty={evs.length === 0}
          emptyText="最近没有日程"
          hint="去日程页加一个吧"
        >
          {evs.map((e) => (
            <Link key={e.id} className="pl-row" to={`/events/${e.id}?from=/today`}>
              📅 <span className="pl-row__main">{str(e.title)}</span>
              <ProjectBadge project={e.project_title} compact />
              <ContactBadge contact={str(e.contact_nickname)} compact />
              {str(e.location) ? <span className="pl-muted small">📍 {str(e.location)}</span> : null}
              <span className="pl-muted small">
                {formatDayLabel(e.start_at, now)} {hhmm(e.start_at)}
              </span>
            </Link>
          ))}
        </TodaySection>
        <TodaySection
          title="📞 建议联系"
          to="/contacts"
          loading={contacts.isPending}
          empty={suggested.length === 0}
          emptyText="近期没人该联系，享受吧 ☕"
        >
          {suggested.map(({ contact: c }) => (
            <Link key={c.id} className="pl-row" to={`/contacts/${c.id}?from=/today`}>
              📞 <span className="pl-row__main">{str(c.nickname)}</span>
              <span className="pl-muted small">上次 {daysSinceLabel(c.last_interaction_at, now)}</span>
              <ReminderCountdown
                lastInteractionIso={str(c.last_interaction_at) || null}
                importance={str(c.importance) || null}
                overrideDays={typeof c.keep_in_touch_cadence_days === "number" ? c.keep_in_touch_cadence_days : null}
              />
              →
            </Link>
          ))}
        </TodaySection>
        <TodaySection
          title="📝 近期互动"
          to="/contacts"
          loading={planLoading}
          empty={inters.length === 0}
          emptyText="最近 7 天没有互动"
          hint="找个人打个招呼，记录一条互动"
        >
          {inters.map((i) => (
            <Link key={i.id} className="pl-row" to={`/interactions/${i.id}?from=/today`}>
              💬 <span className="pl-muted small">{monthDay(i.occurred_at)}</span>
              <span className="pl-row__main">{str(i.summary)}</span>
              <InteractionSourceTag source={str(i.source)} />
              <ContactBadge contact={str(i.contact_nickname)} compact />
              {str(i.channel) ? <span className="pl-chip pl-muted">{str(i.channel)}</span> : null}
            </Link>
          ))}
        </TodaySection>
        <TodaySection
          title="🗒️ 最近笔记"
          to="/notes"
          loading={notes.isPending}
          empty={noteList.length === 0}
          emptyText="还没有笔记"
          hint={"在联系人/项目里点「+ 笔记」或 \\ 快速记录"}
        >
          {noteList.map((n) => (
            <Link key={n.id} className="pl-row" to={`/notes/${n.id}?from=/today`}>
              <span className="pl-row__main">{str(n.title) || "无标题"}</span>
              <span className="pl-muted small">{monthDay(n.updated_at)}</span>
            </Link>
          ))}
        </TodaySection>
      </div>
    </div>
  );
}

function TodaySection(props: {
  title: string;
  to: string;
  loading: boolean;
  empty: boolean;
  emptyText: string;
  hint?: string;
  children: ReactNode;
}) {
  return (
    <section className="pl-card pl-today-section" aria-label={props.title}>
      <h2>
        {props.title}
        <Link to={props.to}>全部 →</Link>
      </h2>
      {props.loading ? (
        <div className="pl-muted">加载中</div>
      ) : props.empty ? (
        <div className="pl-empty" style={{ padding: 12 }}>
          <div>{props.emptyText}</div>
          {props.hint ? <div className="pl-muted small">{props.hint}</div> : null}
        </div>
      ) : (
        props.children
      )}
    </section>
  );
}
