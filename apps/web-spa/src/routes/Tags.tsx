import { useState, type FormEvent } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { useUserId } from "../hooks/useLocalUser";
import type { Contact, Tag } from "../lib/adapter";
import { useContactPage, useTagWrites, useTags } from "../hooks/usePeople";
import { tagColor } from "../lib/people/tagColor";
import { errorText } from "../lib/errorText";
import { ask } from "../lib/dialogs";

export default function Tags() {
  const userId = useUserId();
  if (userId == null) return <div className="page muted">正在加载用户…</div>;
  return <TagsFor />;
}

function TagsFor() {
  const tags = useTags();
  // The counts below come from the first page of contacts, the same page other screens show.
  const contacts = useContactPage();
  const writes = useTagWrites();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  if (tags.isError) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载标签失败: {errorText(tags.error)}
          <button type="button" className="btn btn--small" onClick={() => void tags.refetch()}>
            重试
          </button>
        </div>
      </div>
    );
  }

  const list = tags.data ?? [];
  const loaded: Contact[] = contacts.data?.items ?? [];
  const used = new Set(loaded.flatMap((c) => (c.tags ?? []).map((t) => t.id)));
  const unused = list.length - used.size;
  const untagged = loaded.filter((c) => (c.tags ?? []).length === 0).length;
  const toggleLabel = open ? "取消" : "+ 新建标签";

  const create = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    if (!trimmed) return;
    setCreating(true);
    setCreateError(null);
    try {
      await writes.create(trimmed);
      setName("");
      setOpen(false);
    } catch (err) {
      setCreateError(errorText(err) || "未知错误");
    } finally {
      setCreating(false);
    }
  };

  const remove = async (t: Tag) => {
    if (!(await ask(`确定要删除标签「${t.name}」吗？`))) return;
    setDeleting(t.id);
    try {
      await writes.remove(t.id);
    } catch {
      // nothing to show
    } finally {
      setDeleting(null);
    }
  };

  return (
    <div className="page">
      <PageHeader
        title="标签"
        subtitle={`${list.length} 个 · ${used.size} 个被使用`}
        actions={
          list.length > 0 ? (
            <button type="button" className="btn" onClick={() => setOpen((o) => !o)}>
              {toggleLabel}
            </button>
          ) : null
        }
      />
      <div className="list-layout">
        <aside className="panel filter-panel">
          <h2 className="section-title">统计</h2>
          <dl className="stats">
            <div>
              <dt>标签总数</dt>
              <dd>{list.length}</dd>
            </div>
            <div>
              <dt>已使用</dt>
              <dd className="success">{used.size}</dd>
            </div>
            <div>
              <dt>未使用</dt>
              <dd className={unused > 0 ? "warning" : "muted"}>{unused}</dd>
            </div>
            <hr />
            <div>
              <dt>未打标签联系人</dt>
              <dd className={untagged > 0 ? "warning" : undefined}>{untagged}</dd>
            </div>
          </dl>
          <h2 className="section-title">提示</h2>
          <p className="muted small">
            一个标签可以关联到任意多个联系人，一个联系人也可以勾选多个标签。在联系人详情页可以勾选已有标签或新建。
          </p>
          <button type="button" className="btn btn--block" onClick={() => setOpen((o) => !o)}>
            {toggleLabel}
          </button>
        </aside>
        <section className="list-main">
          {open ? (
            <form className="panel tag-create" onSubmit={create}>
              <label className="field">
                <span>名称 *</span>
                <input
                  className="input"
                  required
                  autoFocus
                  placeholder="例如：朋友、同事、投资人…"
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                />
              </label>
              <div className="form-buttons">
                <button type="button" className="btn" onClick={() => setOpen(false)}>
                  取消
                </button>
                <button type="submit" className="btn btn--primary" disabled={creating || !name.trim()}>
                  {creating ? "创建中…" : "创建"}
                </button>
              </div>
            </form>
          ) : null}
          {createError != null ? (
            <div className="banner banner--error" role="alert">
              创建失败: {createError}
            </div>
          ) : null}
          {tags.isPending ? (
            <div className="muted">加载中</div>
          ) : list.length === 0 ? (
            <div className="empty-state panel">
              <h2>还没有标签</h2>
              <p className="muted">创建第一个标签，给你的联系人分类。</p>
              <button type="button" className="btn btn--primary" onClick={() => setOpen(true)}>
                + 新建标签
              </button>
            </div>
          ) : (
            <ul className="tag-rows" aria-label="标签列表">
              {list.map((t) => {
                const href = `/tags/${encodeURIComponent(t.id)}`;
                return (
                  <li key={t.id} className="tag-row" style={deleting === t.id ? { opacity: 0.5 } : undefined}>
                    <Link to={href} className="tag-row__link">
                      <span className="dot dot--large" style={{ background: tagColor(t) }} />
                      {t.name}
                    </Link>
                    <Link to={href} aria-label={`查看标签 ${t.name}`}>
                      →
                    </Link>
                    <button type="button" className="btn btn--small" disabled={deleting === t.id} onClick={() => void remove(t)}>
                      删除
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      </div>
    </div>
  );
}
