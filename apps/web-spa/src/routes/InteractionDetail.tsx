import { useEffect, useState, type FormEvent } from "react";
import { Link, useNavigate, useParams, useSearchParams } from "react-router-dom";
import { GraphTab } from "../components/graph/GraphTab";
import { BacklinksPanel } from "../components/notes/BacklinksPanel";
import { PageHeader } from "../components/PageHeader";
import { InteractionSourceTag } from "../components/people/InteractionSourceTag";
import { useInteraction, useInteractionLinks, useInteractionWrites } from "../hooks/useInteractions";
import { displayName } from "../lib/people/contactColor";
import { errorText } from "../lib/errorText";
import { ask } from "../lib/dialogs";
import { formatDateTime, toLocalInput } from "../lib/dates";
import { channelChoicesWith, interactionEditInput, type InteractionEditFields } from "../lib/people/interactionEdit";
import { DateTimeField } from "../components/DateTimeField";
import { Select } from "../components/Select";

export default function InteractionDetail() {
  const { id = "" } = useParams();
  const [params] = useSearchParams();
  const raw = params.get("from");
  // Only in-app paths are followed.
  const from = raw && raw.startsWith("/") && !raw.startsWith("//") && !raw.startsWith("/\\") ? raw : null;
  const navigate = useNavigate();
  const writes = useInteractionWrites();

  const q = useInteraction(id);
  const it = q.data;
  const { contact, event, action } = useInteractionLinks(it);

  const [editing, setEditing] = useState(false);
  const [time, setTime] = useState("");
  const [channel, setChannel] = useState("");
  const [summary, setSummary] = useState("");
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  // The fields as the form opened with them: a save sends only what differs.
  const [opened, setOpened] = useState<InteractionEditFields>({ time: "", channel: "", summary: "" });

  useEffect(() => {
    if (!editing || !it) return;
    const f = {
      time: toLocalInput(it.occurred_at),
      channel: typeof it.channel === "string" ? it.channel : "",
      summary: typeof it.summary === "string" ? it.summary : "",
    };
    setOpened(f);
    setTime(f.time);
    setChannel(f.channel);
    setSummary(f.summary);
  }, [editing, it]);

  if (q.isError) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载互动失败: {errorText(q.error)}
        </div>
      </div>
    );
  }
  if (!it) return <div className="page muted">加载中</div>;

  const c = contact.data;
  const contactHref = c ? `/contacts/${encodeURIComponent(c.id)}` : null;
  const backHref = from || contactHref || "/contacts";
  const backLabel = from === "/today" ? "← 今天" : c ? "← 联系人" : "← 联系人列表";
  const self = `/interactions/${encodeURIComponent(id)}`;

  const save = async (e: FormEvent) => {
    e.preventDefault();
    if (!summary.trim()) return;
    setSaving(true);
    setSaveError(null);
    try {
      const input = interactionEditInput({ time, channel, summary }, opened, it);
      if (Object.keys(input).length > 0) {
        await writes.update({ id, ...input });
      }
      setEditing(false);
    } catch (err) {
      setSaveError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!(await ask("确定要删除这条互动记录吗？此操作不可恢复。"))) return;
    setDeleting(true);
    try {
      await writes.remove(id);
      navigate(contactHref ?? "/contacts");
    } catch {
      setDeleting(false);
    }
  };

  const channelChoices = channelChoicesWith(channel);

  return (
    <div className="page">
      <PageHeader
        back={<Link to={backHref}>{backLabel}</Link>}
        title="💬 互动记录"
        subtitle={formatDateTime(it.occurred_at)}
        actions={
          editing ? (
            <button type="button" className="btn" onClick={() => setEditing(false)}>
              取消
            </button>
          ) : (
            <>
              <button type="button" className="btn" onClick={() => setEditing(true)}>
                编辑
              </button>
              <button type="button" className="btn btn--danger" disabled={deleting} onClick={remove}>
                {deleting ? "删除中…" : "删除"}
              </button>
            </>
          )
        }
      />
      <GraphTab center={{ type: "interaction", id }}>
        {editing ? (
          <form className="panel form-section" onSubmit={save}>
            <h2 className="section-title">编辑</h2>
            <label className="field">
              <span>时间</span>
              <DateTimeField value={time} onChange={setTime} />
            </label>
            <label className="field">
              <span>渠道</span>
              <Select
                label="渠道"
                value={channel}
                onChange={setChannel}
                options={[{ value: "", label: "无" }, ...channelChoices.map((ch) => ({ value: ch, label: ch }))]}
              />
            </label>
            <label className="field">
              <span>摘要</span>
              <textarea className="input" rows={3} value={summary} onChange={(e) => setSummary(e.target.value)} />
            </label>
            {saveError != null ? <div className="form-error">保存失败: {saveError}</div> : null}
            <div className="form-buttons">
              <button type="button" className="btn" disabled={saving} onClick={() => setEditing(false)}>
                取消
              </button>
              <button type="submit" className="btn btn--primary" disabled={saving || !summary.trim()}>
                {saving ? "保存中…" : "保存"}
              </button>
            </div>
          </form>
        ) : (
          <>
            {it.channel ? (
              <section className="panel detail-section" aria-label="渠道">
                <h2 className="section-title">渠道</h2>
                <span className="badge badge--muted">{String(it.channel)}</span>
              </section>
            ) : null}
            {it.source && it.source !== "manual" && it.source !== "archive" ? (
              <section className="panel detail-section" aria-label="来源">
                <h2 className="section-title">来源</h2>
                <InteractionSourceTag source={String(it.source)} />
              </section>
            ) : null}
            <section className="panel detail-section" aria-label="摘要">
              <h2 className="section-title">摘要</h2>
              <p className="pre-line">{String(it.summary ?? "")}</p>
            </section>
          </>
        )}
        {c || event.data || action.data ? (
          <section className="panel detail-section" aria-label="关联记录">
            <h2 className="section-title">关联记录</h2>
            <div className="related-links">
              {c ? <Link to={`${contactHref}?from=${self}`}>👤 {displayName(c)}</Link> : null}
              {event.data ? (
                <Link to={`/events/${encodeURIComponent(String(event.data.id))}?from=${self}`}>📅 {String(event.data.title ?? "")}</Link>
              ) : null}
              {action.data ? (
                <Link to={`/actions/${encodeURIComponent(String(action.data.id))}?from=${self}`}>☑ {String(action.data.title ?? "")}</Link>
              ) : null}
            </div>
          </section>
        ) : null}
        <BacklinksPanel entityType="interaction" entityId={id} />
      </GraphTab>
    </div>
  );
}
