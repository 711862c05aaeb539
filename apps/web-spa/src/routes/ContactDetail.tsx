import { useState, type FormEvent, type ReactNode } from "react";
import { Link, useNavigate, useParams, useSearchParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { CadencePicker, ReminderCountdown } from "../components/people/ContactWidgets";
import { InteractionSourceTag } from "../components/people/InteractionSourceTag";
import { useUserId } from "../hooks/useLocalUser";
import { ContactAvatarBlock } from "../components/people/ContactAvatarBlock";
import type { Contact } from "../lib/adapter";
import { useActions } from "../hooks/useActions";
import { useEvents } from "../hooks/useEvents";
import { useContact, useContactWrites } from "../hooks/usePeople";
import { useContactInteractions, useInteractionWrites } from "../hooks/useInteractions";
import { backTarget } from "../lib/backTarget";
import { displayName } from "../lib/people/contactColor";
import { DEFAULT_IMPORTANCE, importanceBadge } from "../lib/people/contactImportance";
import { tagColor } from "../lib/people/tagColor";
import { statusMeta } from "../lib/planning/meta";
import { errorText } from "../lib/errorText";
import { INTERACTION_CHANNELS } from "../lib/people/interactionEdit";
import { ask } from "../lib/dialogs";
import { formatMonthDay, formatMonthDayTime } from "../lib/dates";
import { GraphTab } from "../components/graph/GraphTab";
import { BacklinksPanel } from "../components/notes/BacklinksPanel";
import type { CreateKind } from "../components/graph/GraphQuickCreateModal";
import { Select } from "../components/Select";

const CREATABLE: CreateKind[] = ["project", "event", "action", "note", "interaction"];

const INFO: Array<[keyof Contact, string]> = [
  ["name", "姓名"],
  ["company", "公司"],
  ["title", "职位"],
  ["address", "地址"],
  ["email", "邮箱"],
  ["phone", "电话"],
  ["wechat", "微信"],
];

export default function ContactDetail() {
  const { id = "" } = useParams();
  const [params] = useSearchParams();
  const from = params.get("from");
  const q = useContact(id);

  if (q.isError) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载联系人失败: {errorText(q.error)}
        </div>
      </div>
    );
  }
  if (!q.data) return <div className="page muted">加载中</div>;
  return <Detail contact={q.data} from={from} reload={() => void q.refetch()} />;
}

function Detail({ contact: c, from, reload }: { contact: Contact; from: string | null; reload: () => void }) {
  const userId = useUserId();
  const writes = useContactWrites();
  const navigate = useNavigate();
  const back = backTarget(from, "/contacts");
  const name = displayName(c);
  const badge = importanceBadge(c.importance);
  const self = `/contacts/${encodeURIComponent(c.id)}`;
  const selfFrom = encodeURIComponent(self);
  const [deleting, setDeleting] = useState(false);
  const [cadenceState, setCadenceState] = useState<"idle" | "saving" | "failed">("idle");

  // Events and actions belong to the planning screens; their failure only empties their section.
  const related = { key: ["for-contact", c.id], retry: false };
  const events = useEvents({ contact_id: c.id, archived: "false", limit: 20 }, related);
  const actions = useActions({ contact_id: c.id, archived: "false", limit: 20 }, related);
  const interactions = useContactInteractions(c.id);
  const anyLoading = events.isPending || actions.isPending || interactions.isPending;

  const remove = async () => {
    if (!(await ask("确定要删除这个联系人吗？此操作不可恢复。"))) return;
    setDeleting(true);
    try {
      await writes.remove(c.id);
      navigate(from ? back.href : "/contacts");
    } catch {
      setDeleting(false);
    }
  };

  const setCadence = async (days: number | null) => {
    setCadenceState("saving");
    try {
      await writes.update({ id: c.id, keep_in_touch_cadence_days: days != null && days > 0 ? days : 0 }, { wait: false });
      setCadenceState("idle");
    } catch {
      setCadenceState("failed");
    }
  };

  const info = INFO.filter(([k]) => typeof c[k] === "string" && c[k] !== "");
  const tags = c.tags ?? [];

  return (
    <div className="page contact-detail">
      <section className="panel detail-card">
        <ContactAvatarBlock contact={c} onUploaded={reload} />
        <div className="detail-card__main">
          <PageHeader
            title={
              <>
                {name}
                {badge ? (
                  <span className="badge" style={{ background: badge.bg, color: badge.fg }}>
                    {badge.label}
                  </span>
                ) : null}
              </>
            }
          />
          {tags.length > 0 ? (
            <div className="detail-card__tags">
              {tags.map((t) => (
                <Link key={t.id} className="chip" to={`/tags/${encodeURIComponent(t.id)}`} style={{ color: tagColor(t) }}>
                  <span className="dot" style={{ background: tagColor(t) }} />
                  {t.name}
                </Link>
              ))}
            </div>
          ) : null}
          <div className="detail-card__buttons">
            <Link className="btn" to={back.href}>
              {back.label}
            </Link>
            <Link className="btn" to={`${self}/edit?from=${encodeURIComponent(from ?? self)}`}>
              编辑
            </Link>
            <button type="button" className="btn btn--danger" disabled={deleting} onClick={remove}>
              {deleting ? "删除中…" : "删除"}
            </button>
          </div>
        </div>
      </section>

      <GraphTab center={{ type: "contact", id: c.id }} creatable={CREATABLE}>
        {info.length > 0 ? (
          <Section title="基本信息">
            <dl className="info-grid">
              {info.map(([k, label]) => (
                <div key={k as string}>
                  <dt>{label}</dt>
                  <dd>{c[k] as string}</dd>
                </div>
              ))}
            </dl>
          </Section>
        ) : null}

        <Section title="保持联系">
          <div className="row">
            <CadencePicker
              importance={c.importance || DEFAULT_IMPORTANCE}
              value={(c.keep_in_touch_cadence_days as number | null | undefined) ?? null}
              onChange={(d) => void setCadence(d)}
            />
            {cadenceState === "saving" ? <span className="muted small">保存中…</span> : null}
            {cadenceState === "failed" ? <span className="form-error">保存失败</span> : null}
            <ReminderCountdown
              lastInteractionIso={c.last_interaction_at}
              importance={c.importance}
              overrideDays={c.keep_in_touch_cadence_days as number | null | undefined}
              size="md"
            />
          </div>
          <p className="muted small">调整后系统会按这个周期提醒你再次联系</p>
        </Section>

        <Section
          title="相关日程"
          links={
            <>
              <Link to={`/events/new?contactId=${encodeURIComponent(c.id)}&from=${selfFrom}`}>+ 新建日程</Link>
              <Link to="/calendar">全部 →</Link>
            </>
          }
        >
          <RelatedList
            q={events}
            loading={anyLoading}
            empty="没有相关日程"
            row={(e) => (
              <Link to={`/events/${encodeURIComponent(String(e.id))}?from=${self}`}>
                📅 {String(e.title ?? "")} <span className="muted small">{formatMonthDay(e.start_at)}</span>
              </Link>
            )}
          />
        </Section>

        <Section
          title="待办"
          links={
            <>
              <Link to={`/actions/new?contactId=${encodeURIComponent(c.id)}&from=${selfFrom}`}>+ 新建待办</Link>
              <Link to="/actions">全部 →</Link>
            </>
          }
        >
          <RelatedList
            q={actions}
            loading={anyLoading}
            empty="没有相关待办"
            row={(a) => {
              const done = a.status === "done";
              return (
                <Link to={`/actions/${encodeURIComponent(String(a.id))}?from=${self}`}>
                  {done ? "✅" : "📌"} <span className={done ? "struck muted" : undefined}>{String(a.title ?? "")}</span>{" "}
                  <span className="muted small">{statusMeta(a.status).label}</span>
                </Link>
              );
            }}
          />
        </Section>

        <Section title="互动">
          <InteractionForm contactId={c.id} userId={userId} />
          <RelatedList
            q={interactions}
            loading={anyLoading}
            empty="还没有互动记录"
            row={(i) => (
              <Link to={`/interactions/${encodeURIComponent(String(i.id))}?from=${self}`} className="interaction-row">
                💬 <span className="muted small">{formatMonthDayTime(i.occurred_at)}</span>{" "}
                <span className="interaction-row__summary">{String(i.summary ?? "")}</span>{" "}
                <InteractionSourceTag source={i.source as string | null} />
                {i.channel ? <span className="badge badge--muted">{String(i.channel)}</span> : null}
              </Link>
            )}
          />
        </Section>

        <BacklinksPanel entityType="contact" entityId={c.id} />
      </GraphTab>
    </div>
  );
}

function Section(props: { title: string; links?: ReactNode; children: ReactNode }) {
  return (
    <section className="panel detail-section" aria-label={props.title}>
      <div className="detail-section__head">
        <h2 className="section-title">{props.title}</h2>
        {props.links ? <div className="detail-section__links">{props.links}</div> : null}
      </div>
      {props.children}
    </section>
  );
}

function RelatedList<T extends { id?: string }>(props: {
  q: { data?: T[]; isError: boolean; error: unknown; refetch: () => unknown };
  loading: boolean;
  empty: string;
  row: (r: T) => ReactNode;
}) {
  const { q } = props;
  if (q.isError) {
    return (
      <div className="muted small" role="status">
        暂时无法加载: {errorText(q.error)}{" "}
        <button type="button" className="link-button small" onClick={() => void q.refetch()}>
          重试
        </button>
      </div>
    );
  }
  if (props.loading && !q.data) return <div className="muted">加载中</div>;
  const rows = q.data ?? [];
  if (rows.length === 0) return <div className="muted">{props.empty}</div>;
  return (
    <ul className="related-list">
      {rows.map((r, i) => (
        <li key={String(r.id ?? i)}>{props.row(r)}</li>
      ))}
    </ul>
  );
}

function InteractionForm({ contactId, userId }: { contactId: string; userId: string | null }) {
  const { log } = useInteractionWrites();
  const [channel, setChannel] = useState("");
  const [summary, setSummary] = useState("");
  const [saving, setSaving] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const text = summary.trim();
    if (!text || !userId) return;
    setSaving(true);
    try {
      await log({
        contact_id: contactId,
        occurred_at: new Date().toISOString(),
        channel: channel || null,
        summary: text,
      });
      setChannel("");
      setSummary("");
    } catch {
      // the form keeps what was typed
    } finally {
      setSaving(false);
    }
  };
  return (
    <form className="interaction-form" onSubmit={submit}>
      <Select
        label="渠道"
        value={channel}
        onChange={setChannel}
        options={[{ value: "", label: "渠道（可选）" }, ...INTERACTION_CHANNELS.map((ch) => ({ value: ch, label: ch }))]}
      />
      <textarea className="input" required placeholder="+ 记一笔这次互动…" value={summary} onChange={(e) => setSummary(e.target.value)} />
      <button type="submit" className="btn btn--primary" disabled={saving || !summary.trim()}>
        {saving ? "保存中…" : "记录"}
      </button>
    </form>
  );
}
