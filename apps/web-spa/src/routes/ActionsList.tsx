import { useMemo, useState } from "react";
import { Link } from "react-router-dom";
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  TouchSensor,
  rectIntersection,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
  type KeyboardCoordinateGetter,
} from "@dnd-kit/core";
import { PageHeader } from "../components/PageHeader";
import { useDebounced } from "../hooks/useDebounced";
import { ContactBadge } from "../components/people/ContactWidgets";
import { Banner, Empty, Loading, LoadingUser } from "../components/planning/PageStates";
import { ProjectBadge } from "../components/planning/ProjectWidgets";
import { ACTION_BOARD, useActionWrites, useActions } from "../hooks/useActions";
import { useArchiveCounts } from "../hooks/useArchive";
import { useUserId } from "../hooks/useLocalUser";
import type { Action } from "../lib/adapter";
import { ask } from "../lib/dialogs";
import { str } from "../lib/text";
import {
  boardFigures,
  filterActions,
  groupSections,
  isOverdue,
  readCollapsed,
  sectionOf,
  statusChange,
  writeCollapsed,
} from "../lib/planning/board";
import { boardDueLabel } from "../lib/planning/labels";
import { ACTION_PRESETS, PRIORITIES, STATUSES, categoryMeta, priorityMeta, statusMeta, type Status } from "../lib/planning/meta";

// One empty list for every render while the actions load, so the memos below keep their results.
const NO_ACTIONS: Action[] = [];

/**
 * Arrow keys jump the lifted row from one section to the next, so the keyboard can do what a
 * pointer drag does without stepping across the page pixel by pixel.
 */
const sectionJump: KeyboardCoordinateGetter = (event, { context, currentCoordinates }) => {
  const dir =
    event.code === "ArrowDown" || event.code === "ArrowRight" ? 1 : event.code === "ArrowUp" || event.code === "ArrowLeft" ? -1 : 0;
  if (dir === 0) return undefined;
  event.preventDefault();
  const current = context.over?.id ?? (context.active ? sectionOf(context.active.data.current?.status) : "inbox");
  const idx = STATUSES.indexOf(current as Status);
  const next = STATUSES[Math.min(STATUSES.length - 1, Math.max(0, idx + dir))];
  const rect = context.droppableRects.get(next);
  const start = context.collisionRect;
  if (!rect || !start) return currentCoordinates;
  return { x: currentCoordinates.x + (rect.left + 8 - start.left), y: currentCoordinates.y + (rect.top + 8 - start.top) };
};

export default function ActionsList() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <Board />;
}

function Board() {
  const list = useActions(ACTION_BOARD);
  const writes = useActionWrites();
  const counts = useArchiveCounts();
  const [priority, setPriority] = useState<number | "all">("all");
  const [typed, setTyped] = useState("");
  const search = useDebounced(typed, 200);
  const [collapsed, setCollapsed] = useState<Status[]>(readCollapsed);
  const [pending, setPending] = useState<Set<string>>(new Set());
  const [dragging, setDragging] = useState<Action | null>(null);
  const [now] = useState(() => new Date());

  const setCollapsedStored = (next: Status[]) => {
    setCollapsed(next);
    writeCollapsed(next);
  };

  const all = list.data ?? NO_ACTIONS;
  const shown = useMemo(() => filterActions(all, priority, search), [all, priority, search]);
  const sections = useMemo(() => groupSections(shown), [shown]);
  const fig = boardFigures(sections, now);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 180, tolerance: 8 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sectionJump }),
  );

  async function update(a: Action, status: string) {
    setPending((s) => new Set(s).add(a.id));
    try {
      await writes.updateInList(writes.boardKey, statusChange(a.id, status, new Date()));
    } catch {
      // the row is back as it was
    } finally {
      setPending((s) => {
        const n = new Set(s);
        n.delete(a.id);
        return n;
      });
    }
  }

  async function remove(a: Action) {
    if (!(await ask(`确定要删除「${str(a.title)}」吗？`))) return;
    try {
      await writes.removeFromList(writes.boardKey, a.id);
    } catch {
      // the row is back as it was
    }
  }

  function onDragEnd(e: DragEndEvent) {
    setDragging(null);
    const a = e.active.data.current as Action | undefined;
    const to = e.over?.id as Status | undefined;
    if (!a || !to || sectionOf(a.status) === to) return;
    void update(a, to);
  }

  if (list.isError) {
    return (
      <div className="page">
        <PageHeader title="待办" />
        <Banner lead="加载待办失败: " error={list.error} />
      </div>
    );
  }

  const prioCount = (p: number | "all") => (p === "all" ? all.length : all.filter((a) => a.priority === p).length);
  const archived = typeof counts.data?.action === "number" ? counts.data.action : 0;
  const newButton = (
    <Link className="pl-btn is-primary" to="/actions/new?from=/actions">
      + 新建待办
    </Link>
  );
  const barColor = fig.progress >= 80 ? "#16a34a" : fig.progress >= 40 ? "#d97706" : "var(--accent)";

  return (
    <div className="page">
      <PageHeader
        title="待办"
        subtitle={
          <>
            {fig.active} 个待处理 · {fig.done} 个已完成
            {fig.overdue > 0 ? <span className="pl-danger"> · {fig.overdue} 已过期</span> : null}
          </>
        }
        actions={newButton}
      />
      <div className="pl-layout">
        <aside className="pl-side">
          <input className="pl-search" placeholder="🔍 搜索待办、联系人…" value={typed} onChange={(e) => setTyped(e.target.value)} />
          <div>
            <h3>
              状态
              <button type="button" className="pl-link-btn small" onClick={() => setCollapsedStored([])}>
                展开全部
              </button>
            </h3>
            {STATUSES.map((s) => {
              const m = statusMeta(s);
              return (
                <button
                  key={s}
                  type="button"
                  className={"pl-filter" + (collapsed.includes(s) ? " is-dim" : "")}
                  onClick={() => setCollapsedStored(STATUSES.filter((x) => x !== s))}
                >
                  <span className="pl-dot" style={{ background: m.color }} />
                  {m.label}
                  <span className="pl-count">{sections[s].length}</span>
                </button>
              );
            })}
          </div>
          <div>
            <h3>优先级</h3>
            {(["all", ...[...PRIORITIES].reverse()] as Array<number | "all">).map((p) => (
              <button key={p} type="button" className={"pl-filter" + (priority === p ? " is-active" : "")} onClick={() => setPriority(p)}>
                {p === "all" ? "●" : <span className="pl-dot" style={{ background: priorityMeta(p).color }} />}
                {p === "all" ? "全部" : priorityMeta(p).label}
                <span className="pl-count">{prioCount(p)}</span>
              </button>
            ))}
          </div>
          <div>
            <h3>今天进度</h3>
            <div className="small">
              已完成 {fig.doneToday} · {fig.progress}%
            </div>
            <div className="pl-progress">
              <div style={{ width: `${fig.progress}%`, background: barColor }} />
            </div>
            {fig.overdue > 0 ? <div className="pl-danger small">⚠ {fig.overdue} 个已过期</div> : null}
          </div>
          <Link className="pl-filter" to="/archive">
            📦 已归档 {archived} 项 <span className="pl-count">查看 →</span>
          </Link>
        </aside>
        <main>
          {list.isPending ? (
            <Loading />
          ) : shown.length === 0 ? (
            <Empty
              title={search.trim() !== "" || priority !== "all" ? "没有匹配的待办" : "还没有待办"}
              hint={search.trim() !== "" ? "换个关键词试试。" : priority !== "all" ? "试试切到「全部」优先级。" : "从一件具体的小事开始。"}
            >
              {newButton}
            </Empty>
          ) : (
            <DndContext
              sensors={sensors}
              collisionDetection={rectIntersection}
              onDragStart={(e) => setDragging((e.active.data.current as Action) ?? null)}
              onDragCancel={() => setDragging(null)}
              onDragEnd={onDragEnd}
              accessibility={{
                screenReaderInstructions: { draggable: "按空格键拿起，用方向键换到其他状态，再按空格键放下，Esc 取消。" },
              }}
            >
              {STATUSES.map((s) => (
                <Section
                  key={s}
                  status={s}
                  items={sections[s]}
                  now={now}
                  collapsed={collapsed.includes(s)}
                  dragging={dragging != null}
                  pending={pending}
                  onToggle={() => setCollapsedStored(collapsed.includes(s) ? collapsed.filter((x) => x !== s) : [...collapsed, s])}
                  onTick={(a) => void update(a, sectionOf(a.status) === "done" ? "open" : "done")}
                  onDelete={(a) => void remove(a)}
                />
              ))}
              <DragOverlay>{dragging ? <RowBody a={dragging} now={now} overlay /> : null}</DragOverlay>
            </DndContext>
          )}
        </main>
      </div>
    </div>
  );
}

function Section(props: {
  status: Status;
  items: Action[];
  now: Date;
  collapsed: boolean;
  dragging: boolean;
  pending: Set<string>;
  onToggle: () => void;
  onTick: (a: Action) => void;
  onDelete: (a: Action) => void;
}) {
  const { status, items, now } = props;
  const { setNodeRef, isOver } = useDroppable({ id: status });
  const m = statusMeta(status);
  const overdue = items.filter((a) => sectionOf(a.status) !== "done" && isOverdue(a, now)).length;
  return (
    <section ref={setNodeRef} className={"pl-section" + (isOver ? " is-over" : "")} aria-label={m.label}>
      <button type="button" className="pl-section__head" aria-expanded={!props.collapsed} onClick={props.onToggle}>
        {m.icon} {m.label} <span className="pl-muted">{items.length}</span>
        {items.length === 0 ? <span className="pl-muted small">(空 · 可拖入)</span> : null}
        {overdue > 0 ? <span className="pl-chip pl-danger">{overdue} 过期</span> : null}
        {props.dragging ? <span className="pl-muted small">松开改状态</span> : null}
      </button>
      {props.collapsed ? null : items.length === 0 ? (
        <div className="pl-drop">拖到这里改状态</div>
      ) : (
        items.map((a) => (
          <Row key={a.id} a={a} now={now} pending={props.pending.has(a.id)} onTick={props.onTick} onDelete={props.onDelete} />
        ))
      )}
    </section>
  );
}

function Row({
  a,
  now,
  pending,
  onTick,
  onDelete,
}: {
  a: Action;
  now: Date;
  pending: boolean;
  onTick: (a: Action) => void;
  onDelete: (a: Action) => void;
}) {
  const { setNodeRef, attributes, listeners, isDragging } = useDraggable({ id: a.id, data: a });
  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      aria-roledescription="可拖动的待办"
      className={"pl-row" + (isDragging ? " is-dragging" : "") + (sectionOf(a.status) === "done" ? " is-done" : "")}
      data-testid={`action-row-${a.id}`}
    >
      <RowBody a={a} now={now} pending={pending} onTick={onTick} onDelete={onDelete} />
    </div>
  );
}

function RowBody({
  a,
  now,
  pending,
  onTick,
  onDelete,
  overlay,
}: {
  a: Action;
  now: Date;
  pending?: boolean;
  onTick?: (a: Action) => void;
  onDelete?: (a: Action) => void;
  overlay?: boolean;
}) {
  const done = sectionOf(a.status) === "done";
  const due = boardDueLabel(a.due_at, done, now);
  const cat = str(a.category) ? categoryMeta(a.category, ACTION_PRESETS) : null;
  const p = priorityMeta(a.priority);
  // Pointer presses on the controls must not start a drag of the row.
  const stop = {
    onPointerDown: (e: React.PointerEvent) => e.stopPropagation(),
    onKeyDown: (e: React.KeyboardEvent) => e.stopPropagation(),
  };
  const body = (
    <>
      <input
        type="checkbox"
        checked={done}
        disabled={pending || overlay}
        aria-label={done ? "标记未完成" : "标记完成"}
        onChange={() => onTick?.(a)}
        {...stop}
      />
      <div className="pl-row__main">
        <Link to={`/actions/${a.id}?from=/actions`} draggable={false} className={"pl-row__title" + (done ? " pl-struck" : "")}>
          {str(a.title)}
        </Link>
        <div className="pl-row__meta">
          {due ? (
            <span className={due.tone === "danger" ? "pl-danger" : due.tone === "warning" ? "pl-warning" : ""}>{due.text}</span>
          ) : null}
          {cat ? (
            <span style={{ color: cat.color }}>
              {cat.icon} {cat.label}
            </span>
          ) : null}
          {a.contact_id && a.contact_nickname ? <ContactBadge contact={str(a.contact_nickname)} compact /> : null}
          {a.project_title ? <ProjectBadge project={a.project_title} compact /> : null}
        </div>
      </div>
      <span className="pl-pill" style={{ background: p.color }} title={`优先级: ${p.label}`}>
        {p.label}
      </span>
      <Link to={`/actions/${a.id}/edit?from=/actions`} draggable={false} title="编辑" className="pl-hover" {...stop}>
        ✎
      </Link>
      <button type="button" className="icon-button pl-hover" title="删除" aria-label="删除" onClick={() => onDelete?.(a)} {...stop}>
        🗑
      </button>
    </>
  );
  return overlay ? <div className="pl-row is-overlay">{body}</div> : body;
}
