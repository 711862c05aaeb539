import { useMemo, useState } from "react";
import { Link, useNavigate } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ContactBadge } from "../components/people/ContactWidgets";
import { Banner, Empty, Loading, LoadingUser } from "../components/planning/PageStates";
import { ProjectBadge } from "../components/planning/ProjectWidgets";
import { useArchiveCounts } from "../hooks/useArchive";
import { useEventWrites, useEvents, useUpcomingEvents } from "../hooks/useEvents";
import { useUserId } from "../hooks/useLocalUser";
import type { Event } from "../lib/adapter";
import { ask } from "../lib/dialogs";
import { str } from "../lib/text";
import { dayHeading, groupByLocalDay, monthLabel, monthRange, weekDays, weekRange, type Range } from "../lib/planning/calendar";
import { EVENT_PRESETS, categoryMeta } from "../lib/planning/meta";
import { hhmm, localDateKey, monthDay, toDate } from "../lib/planning/time";

type View = "month" | "week";

// One empty list for every render while the events load, so the memos below keep their results.
const NO_EVENTS: Event[] = [];

export default function Calendar() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <CalendarPage />;
}

function CalendarPage() {
  const writes = useEventWrites();
  const [offset, setOffset] = useState(0);
  const [view, setView] = useState<View>("month");
  const [filter, setFilter] = useState("all");
  const [now] = useState(() => new Date());
  const range: Range = view === "month" ? monthRange(offset, now) : weekRange(offset, now);
  const params = { start_after: range.start.toISOString(), start_before: range.end.toISOString(), archived: "false" };
  const list = useEvents(params);
  const upcoming = useUpcomingEvents(5);
  const counts = useArchiveCounts();

  const all = list.data ?? NO_EVENTS;
  const kept = useMemo(() => (filter === "all" ? all : all.filter((e) => e.type === filter)), [all, filter]);
  const startMs = range.start.getTime();
  const endMs = range.end.getTime();
  const days = useMemo(() => groupByLocalDay(kept, { start: new Date(startMs), end: new Date(endMs) }), [kept, startMs, endMs]);

  if (list.isError) {
    return (
      <div className="page">
        <PageHeader title="日程" />
        <Banner lead="加载日程失败: " error={list.error} />
      </div>
    );
  }

  async function remove(e: Event) {
    if (!(await ask(`确定要删除「${str(e.title)}」吗？`))) return;
    try {
      await writes.remove(e.id);
    } catch {
      // a failed delete leaves the list as it was
    }
  }

  const label = view === "month" ? monthLabel(range.start) : `${monthDay(range.start)} – ${monthDay(range.end)}`;
  const current = view === "month" ? "（本月）" : "（本周）";
  const prevLabel = view === "month" ? "上个月" : "上一周";
  const nextLabel = view === "month" ? "下个月" : "下一周";
  const archived = typeof counts.data?.event === "number" ? counts.data.event : 0;
  const switchView = (v: View) => {
    setView(v);
    setOffset(0);
  };

  return (
    <div className="page">
      <PageHeader
        title={
          <>
            {label}
            {offset === 0 ? current : null}
          </>
        }
        subtitle={
          <>
            {kept.filter((e) => days.some((d) => d.items.includes(e))).length} 个日程 · {days.length} 天
            {offset !== 0 ? (
              <button type="button" className="pl-btn" style={{ marginLeft: 8 }} onClick={() => setOffset(0)}>
                {view === "month" ? "回到本月" : "回到本周"}
              </button>
            ) : null}
          </>
        }
        actions={
          <>
            <div role="group" aria-label="视图">
              <button
                type="button"
                className={"pl-btn" + (view === "month" ? " is-primary" : "")}
                aria-pressed={view === "month"}
                onClick={() => switchView("month")}
              >
                月
              </button>
              <button
                type="button"
                className={"pl-btn" + (view === "week" ? " is-primary" : "")}
                aria-pressed={view === "week"}
                onClick={() => switchView("week")}
              >
                周
              </button>
            </div>
            <button type="button" className="pl-btn" aria-label={prevLabel} title={prevLabel} onClick={() => setOffset(offset - 1)}>
              ‹
            </button>
            <button type="button" className="pl-btn" aria-label={nextLabel} title={nextLabel} onClick={() => setOffset(offset + 1)}>
              ›
            </button>
            <Link className="pl-btn is-primary" to="/events/new?from=/calendar">
              + 新建日程
            </Link>
          </>
        }
      />
      <div className="pl-layout">
        <aside className="pl-side">
          <div>
            <h3>{view === "month" ? "月份" : "周"}</h3>
            <div className="small">
              <button type="button" className="pl-link-btn" onClick={() => setOffset(offset - 1)}>
                ‹
              </button>{" "}
              {label}{" "}
              <button type="button" className="pl-link-btn" onClick={() => setOffset(offset + 1)}>
                ›
              </button>
            </div>
            {offset !== 0 ? (
              <button type="button" className="pl-filter" onClick={() => setOffset(0)}>
                {view === "month" ? "← 回到本月" : "← 回到本周"}
              </button>
            ) : null}
          </div>
          <div>
            <h3>类型</h3>
            <button type="button" className={"pl-filter" + (filter === "all" ? " is-active" : "")} onClick={() => setFilter("all")}>
              ● 全部 <span className="pl-count">{all.length}</span>
            </button>
            {EVENT_PRESETS.map((p) => (
              <button
                key={p.value}
                type="button"
                className={"pl-filter" + (filter === p.value ? " is-active" : "")}
                onClick={() => setFilter(p.value)}
              >
                <span className="pl-dot" style={{ background: p.color }} /> {p.label}
                <span className="pl-count">{all.filter((e) => e.type === p.value).length}</span>
              </button>
            ))}
          </div>
          {(upcoming.data ?? []).length > 0 ? (
            <div>
              <h3>即将到来</h3>
              {(upcoming.data ?? []).map((e) => {
                const d = toDate(e.start_at);
                const today = d != null && localDateKey(d) === localDateKey(new Date());
                return (
                  <Link key={e.id} className="pl-filter" to={`/events/${e.id}?from=/calendar`}>
                    <span className="pl-dot" style={{ background: EVENT_PRESETS.find((p) => p.value === e.type)?.color ?? "#9ca3af" }} />
                    <span>
                      <div>{str(e.title)}</div>
                      <div className={today ? "pl-warning small" : "pl-muted small"}>{today ? `今天 ${hhmm(d)}` : monthDay(d)}</div>
                    </span>
                  </Link>
                );
              })}
            </div>
          ) : null}
          {archived > 0 ? (
            <Link className="pl-filter" to="/archive">
              📦 已归档 {archived} 项 <span className="pl-count">查看 →</span>
            </Link>
          ) : null}
        </aside>
        <main>
          {list.isPending ? (
            <Loading />
          ) : view === "week" ? (
            <WeekGrid range={range} events={kept} onDelete={(e) => void remove(e)} />
          ) : days.length === 0 ? (
            <Empty title="这个月没有日程" hint={filter !== "all" ? "切换到「全部」或选其他类型。" : "加一个会面、纪念日或 deadline。"}>
              <Link className="pl-btn is-primary" to="/events/new?from=/calendar">
                + 创建第一个日程
              </Link>
            </Empty>
          ) : (
            days.map((d) => (
              <section key={d.key} className="pl-section" aria-label={dayHeading(d.date)} data-day={d.key}>
                <h2 className="pl-section__head" style={{ cursor: "default" }}>
                  {dayHeading(d.date)} <span className="pl-muted small">{d.items.length} 个日程</span>
                </h2>
                {d.items.map((e) => (
                  <EventRow key={e.id} e={e} onDelete={() => void remove(e)} />
                ))}
              </section>
            ))
          )}
        </main>
      </div>
    </div>
  );
}

function EventRow({ e, onDelete }: { e: Event; onDelete: () => void }) {
  const navigate = useNavigate();
  const m = categoryMeta(e.type, EVENT_PRESETS);
  const time = toDate(e.end_at) ? `${hhmm(e.start_at)} – ${hhmm(e.end_at)}` : hhmm(e.start_at);
  return (
    <div className="pl-row" data-event={e.id}>
      <span className="pl-tile" style={{ background: m.color + "22", width: 32, height: 32 }}>
        {m.icon}
      </span>
      <Link className="pl-row__main" to={`/events/${e.id}?from=/calendar`}>
        <div className="pl-row__title">{str(e.title)}</div>
        <div className="pl-row__meta">
          <span>
            {time}
            {str(e.location) ? ` · ${str(e.location)}` : ""}
          </span>
          <span style={{ color: m.color }}>
            {m.icon} {m.label}
          </span>
          {e.contact_id && e.contact_nickname ? <ContactBadge contact={str(e.contact_nickname)} compact /> : null}
          {e.project_id && e.project_title ? <ProjectBadge project={e.project_title} compact /> : null}
        </div>
      </Link>
      <button
        type="button"
        className="icon-button"
        title="编辑"
        aria-label="编辑"
        onClick={() => navigate(`/events/${e.id}/edit?from=/calendar`)}
      >
        ✎
      </button>
      <button type="button" className="icon-button pl-hover" title="删除" aria-label="删除" onClick={onDelete}>
        🗑
      </button>
    </div>
  );
}

function WeekGrid({ range, events, onDelete }: { range: Range; events: Event[]; onDelete: (e: Event) => void }) {
  const groups = new Map(groupByLocalDay(events, range).map((g) => [g.key, g.items]));
  const today = localDateKey(new Date());
  return (
    <div className="pl-week">
      {weekDays(range).map((d) => {
        const k = localDateKey(d);
        return (
          <section key={k} className={"pl-week__day" + (k === today ? " is-today" : "")} aria-label={dayHeading(d)} data-day={k}>
            <h3>{dayHeading(d)}</h3>
            {(groups.get(k) ?? []).map((e) => {
              const m = categoryMeta(e.type, EVENT_PRESETS);
              return (
                <div key={e.id} className="pl-week__event" style={{ background: m.color + "22" }} data-event={e.id}>
                  <Link to={`/events/${e.id}?from=/calendar`}>
                    {hhmm(e.start_at)} {str(e.title)}
                  </Link>
                  <button type="button" className="icon-button pl-hover" title="删除" aria-label="删除" onClick={() => onDelete(e)}>
                    🗑
                  </button>
                </div>
              );
            })}
          </section>
        );
      })}
    </div>
  );
}
