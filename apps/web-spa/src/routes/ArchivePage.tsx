import { useState } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { Empty, LoadingUser } from "../components/planning/PageStates";
import { useArchiveLists, useArchiveSummary, useArchiveWrites } from "../hooks/useArchive";
import { useUserId } from "../hooks/useLocalUser";
import type { ArchiveEntity } from "../lib/adapter";
import { formatDateTime } from "../lib/dates";

const KINDS: Array<{ kind: ArchiveEntity; label: string; path: string }> = [
  { kind: "action", label: "待办", path: "/actions" },
  { kind: "event", label: "日程", path: "/events" },
  { kind: "project", label: "项目", path: "/projects" },
];
const ARCHIVE_KINDS = KINDS.map((k) => k.kind);

/** "归档于" time as the other screens write a time; a text that is no time as it is. */
export const archivedAtText = (v: string): string => formatDateTime(v) || v;

export default function ArchivePage() {
  const userId = useUserId();
  if (!userId) return <LoadingUser />;
  return <Archive />;
}

function Archive() {
  const writes = useArchiveWrites();
  const summary = useArchiveSummary();
  const lists = useArchiveLists(ARCHIVE_KINDS);
  const [working, setWorking] = useState(false);
  const [sweeping, setSweeping] = useState(false);
  const [swept, setSwept] = useState<number | null>(null);

  const items = lists.map((l) => (l.isError ? [] : (l.data ?? [])));
  const total = items.reduce((n, l) => n + l.length, 0);
  const s = summary.data;
  const recent = s ? (s.action_30d ?? 0) + (s.event_30d ?? 0) + (s.project_30d ?? 0) : null;

  async function unarchive(kind: ArchiveEntity, id: string) {
    setWorking(true);
    try {
      await writes.unarchive(kind, id);
    } catch {
      // nothing changes on the screen
    }
    setWorking(false);
  }
  async function unarchiveAll(kind: ArchiveEntity) {
    setWorking(true);
    try {
      await writes.unarchiveAll(kind);
    } catch {
      // nothing changes on the screen
    }
    setWorking(false);
  }
  async function sweep() {
    setSweeping(true);
    try {
      const n = await writes.sweep();
      setSwept(typeof n === "number" ? n : 0);
    } catch {
      // nothing changes on the screen
    }
    setSweeping(false);
  }

  return (
    <div className="page">
      <PageHeader title="📦 已归档" subtitle={recent == null ? "加载中…" : `共 ${total} 项 · 最近 30 天新增 ${recent} 项`} />
      <div style={{ display: "flex", justifyContent: "flex-end" }}>
        <button type="button" className="pl-btn is-primary" disabled={sweeping} onClick={() => void sweep()}>
          {sweeping ? "归档中…" : "立即归档"}
        </button>
      </div>
      {swept != null ? (
        <div className="pl-ok" role="status">
          ✓ 已归档 {swept} 项
        </div>
      ) : null}
      {total === 0 && lists.every((l) => !l.isPending) ? (
        <Empty title="还没有归档内容" hint="已完成超过 1 天的待办、已结束的日程、已收尾超过 7 天的项目会自动归档到这里。" />
      ) : (
        KINDS.map(({ kind, label, path }, i) => (
          <section key={kind} className="pl-section" aria-label={label}>
            <h2 className="pl-section__head" style={{ cursor: "default" }}>
              {label} · {items[i].length}
              {items[i].length > 0 ? (
                <button
                  type="button"
                  className="pl-btn"
                  style={{ marginLeft: "auto" }}
                  disabled={working}
                  onClick={() => void unarchiveAll(kind)}
                >
                  全部取消归档
                </button>
              ) : null}
            </h2>
            {lists[i].isPending ? (
              <div className="pl-muted">加载中…</div>
            ) : items[i].length === 0 ? (
              <div className="pl-muted">没有已归档的{label}</div>
            ) : (
              items[i].map((it) => (
                <div key={it.id} className="pl-row" style={{ opacity: 0.75 }}>
                  <Link className="pl-row__main" to={`${path}/${it.id}?from=/archive`}>
                    <div className="pl-row__title" style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
                      📦 {it.title}
                    </div>
                    <div className="pl-row__meta">归档于 {archivedAtText(it.archived_at)}</div>
                  </Link>
                  <button type="button" className="pl-btn" disabled={working} onClick={() => void unarchive(kind, it.id)}>
                    取消归档
                  </button>
                </div>
              ))
            )}
          </section>
        ))
      )}
      <section className="pl-card" style={{ marginTop: 16 }}>
        <h2 style={{ fontSize: 15, marginTop: 0 }}>归档规则</h2>
        <ul>
          <li>待办：状态"已完成"且完成超过 1 天</li>
          <li>日程：已结束（按结束时间）</li>
          <li>项目：进入终止阶段（如"已完成 / 中标 / 丢单 / 已收尾"）且超过 7 天</li>
        </ul>
        <p className="pl-muted small">取消归档后，条目会回到原列表中（状态/阶段保留，需要时可再次手动调整）。</p>
      </section>
    </div>
  );
}
