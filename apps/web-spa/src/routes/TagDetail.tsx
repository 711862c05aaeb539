import { Link, useParams } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { useUserId } from "../hooks/useLocalUser";
import type { Contact } from "../lib/adapter";
import { useTagContacts, useTags } from "../hooks/usePeople";
import { avatarBg, displayName } from "../lib/people/contactColor";
import { importanceBadge } from "../lib/people/contactImportance";
import { tagColor } from "../lib/people/tagColor";
import { errorText } from "../lib/errorText";

export default function TagDetail() {
  const { tagId = "" } = useParams();
  const userId = useUserId();
  const tags = useTags();
  const contacts = useTagContacts(tagId);

  if (userId == null) return <div className="page muted">正在加载用户…</div>;
  const failed = tags.error ?? contacts.error;
  if (failed) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载失败: {errorText(failed)}
        </div>
      </div>
    );
  }
  if (tags.isPending) return <div className="page muted">加载中</div>;
  const tag = (tags.data ?? []).find((t) => t.id === tagId);
  if (!tag) {
    return (
      <div className="page">
        <div className="empty-state panel">
          <h1>标签不存在</h1>
          <Link className="btn" to="/tags">
            ← 返回标签列表
          </Link>
        </div>
      </div>
    );
  }
  const rows: Contact[] = contacts.data?.items ?? [];
  return (
    <div className="page">
      <PageHeader
        back={<Link to="/tags">← 返回</Link>}
        title={
          <>
            <span className="dot dot--large" style={{ background: tagColor(tag) }} /> {tag.name}
          </>
        }
        subtitle={`${rows.length} 个联系人`}
      />
      {contacts.isPending ? (
        <div className="muted">加载中</div>
      ) : rows.length === 0 ? (
        <div className="empty-state panel">
          <h2>该标签下还没有联系人</h2>
          <p className="muted">给联系人的标签里选上「{tag.name}」</p>
          <Link className="btn" to="/contacts">
            去看看联系人
          </Link>
        </div>
      ) : (
        <ul className="contact-rows" aria-label="联系人列表">
          {rows.map((c) => {
            const name = displayName(c);
            const badge = importanceBadge(c.importance);
            return (
              <li key={c.id} className="contact-row">
                <Link className="contact-row__link" to={`/contacts/${encodeURIComponent(c.id)}?from=/tags/${encodeURIComponent(tagId)}`}>
                  <span className="initial-avatar" style={{ width: 32, height: 32, background: avatarBg(name) }}>
                    {name[0]?.toUpperCase()}
                  </span>
                  <strong>{name}</strong>
                  {c.company ? <span className="muted"> · {c.company}</span> : null}
                  <span className="tag-dots">
                    {(c.tags ?? []).slice(0, 5).map((t) => (
                      <span key={t.id} className="dot" title={t.name} style={{ background: tagColor(t) }} />
                    ))}
                  </span>
                  {badge ? (
                    <span className="badge" style={{ background: badge.bg, color: badge.fg }}>
                      {badge.label}
                    </span>
                  ) : null}
                  <span>→</span>
                </Link>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
