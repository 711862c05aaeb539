import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { ImportancePicker, ReminderCountdown } from "../components/people/ContactWidgets";
import { ContactImportButton, ContactImportPanel } from "../components/people/ContactImport";
import { useUserId } from "../hooks/useLocalUser";
import { Avatar } from "../components/people/Avatar";
import type { Contact } from "../lib/adapter";
import type { Page } from "../hooks/useInfiniteList";
import { useScrollSentinel } from "../hooks/useScrollSentinel";
import { useContactImport } from "../hooks/useContactImport";
import { useContactList, useContactListView, useContactWrites, useTags, type ContactFilters } from "../hooks/usePeople";
import { useAvatarUrl } from "../hooks/useAvatar";
import { useDebounced } from "../hooks/useDebounced";
import { IMPORTANCE_OPTIONS } from "../lib/people/contactImportance";
import { displayName } from "../lib/people/contactColor";
import { tagColor, tint } from "../lib/people/tagColor";
import { errorText } from "../lib/errorText";

const SORTS: Array<[string, string]> = [
  ["last_interaction_at", "最近互动"],
  ["created_at", "最近添加"],
  ["nickname", "姓名 A-Z"],
];

/** What the list looked like when the user left it, kept in the query cache so that any change to contacts drops it. */
interface ListView {
  filters: ContactFilters;
  page: Page<Contact>;
  scrollY: number;
}

const emptyFilters: ContactFilters = { search: "", tagId: null, importance: null, sort: "last_interaction_at" };

export default function ContactsList() {
  const userId = useUserId();
  if (userId == null) return <div className="page muted">正在加载用户…</div>;
  return <ContactsListFor userId={userId} />;
}

function ContactsListFor({ userId }: { userId: string }) {
  const { saved, keep } = useContactListView<ListView>(userId);
  const writes = useContactWrites();

  const [typed, setTyped] = useState(saved?.filters.search ?? "");
  const [filters, setFilters] = useState<ContactFilters>(saved?.filters ?? emptyFilters);
  // The search follows the field once typing pauses; clearing the filters empties it at once.
  const settled = useDebounced(typed, 300);
  useEffect(() => {
    if (settled === typed) setFilters((f) => (f.search === settled ? f : { ...f, search: settled }));
  }, [settled, typed]);

  const tags = useTags();
  const list = useContactList(userId, filters, saved?.page);
  const sentinel = useScrollSentinel(list.fetchMore, {
    isLoading: list.isLoading,
    hasMore: list.hasMore,
    at: list.cursor,
  });

  // Keep the view for the way back from a contact's page.
  const scrollY = useRef(saved?.scrollY ?? 0);
  const root = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    // Once the next screen has replaced this one, the window's clamped scroll is not ours to keep.
    const onScroll = () => {
      if (root.current?.isConnected) scrollY.current = window.scrollY;
    };
    window.addEventListener("scroll", onScroll, { passive: true });
    return () => window.removeEventListener("scroll", onScroll);
  }, []);
  const latest = useRef<ListView | null>(null);
  latest.current = list.error ? null : { filters, page: { items: list.items, cursor: list.cursor, has_more: list.hasMore }, scrollY: 0 };
  useEffect(
    () => () => {
      if (latest.current && latest.current.page.items.length > 0) {
        keep({ ...latest.current, scrollY: scrollY.current });
      }
    },
    [keep],
  );
  useLayoutEffect(() => {
    if (saved && saved.scrollY > 0) window.scrollTo(0, saved.scrollY);
  }, [saved]);

  const imp = useContactImport(userId, list.reload);

  const filtered = filters.search !== "" || filters.tagId != null || filters.importance != null;
  const clear = () => {
    setTyped("");
    setFilters(emptyFilters);
  };

  const setImportance = async (c: Contact, importance: string) => {
    try {
      await writes.update({ id: c.id, importance }, { wait: false });
      void list.reread();
    } catch {
      // the row keeps its value
    }
  };

  if (list.error) {
    return (
      <div className="page">
        <div className="banner banner--error" role="alert">
          加载失败: {errorText(list.error)}
          <button type="button" className="btn btn--small" onClick={() => void list.reread()}>
            重试
          </button>
        </div>
      </div>
    );
  }

  const n = list.items.length;
  const impCounts = new Map<string, number>();
  const tagCounts = new Map<string, number>();
  for (const c of list.items) {
    if (c.importance) impCounts.set(c.importance, (impCounts.get(c.importance) ?? 0) + 1);
    for (const t of c.tags ?? []) tagCounts.set(t.id, (tagCounts.get(t.id) ?? 0) + 1);
  }
  const tagList = tags.data ?? [];

  return (
    <div className="page contacts-page" ref={root}>
      <PageHeader
        title="联系人"
        subtitle={
          <>
            {n} 个人 ·{" "}
            {filtered ? (
              <button type="button" className="link-button" onClick={clear}>
                清除筛选
              </button>
            ) : (
              "按标签和重要性管理你的人脉网络"
            )}
          </>
        }
        actions={
          <>
            <ContactImportButton imp={imp} />
            <Link className="btn btn--primary" to="/contacts/new">
              + 新建联系人
            </Link>
          </>
        }
      />
      <ContactImportPanel imp={imp} />
      <div className="list-layout">
        <aside className="filter-panel panel" aria-label="筛选">
          <label className="filter-panel__label">
            搜索
            <input className="input" type="search" placeholder="姓名、公司…" value={typed} onChange={(e) => setTyped(e.target.value)} />
          </label>
          <div className="filter-panel__label">排序</div>
          <div className="filter-panel__group">
            {SORTS.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={`filter-chip${filters.sort === value ? " is-active" : ""}`}
                aria-pressed={filters.sort === value}
                onClick={() => setFilters((f) => ({ ...f, sort: value }))}
              >
                {label}
              </button>
            ))}
          </div>
          <div className="filter-panel__label">重要性</div>
          <div className="filter-panel__group filter-panel__group--column">
            <button
              type="button"
              className={`filter-row${filters.importance == null ? " is-active" : ""}`}
              onClick={() => setFilters((f) => ({ ...f, importance: null }))}
            >
              全部 <span className="filter-row__count">{n}</span>
            </button>
            {IMPORTANCE_OPTIONS.filter((o) => impCounts.has(o.value) || filters.importance === o.value).map((o) => (
              <button
                key={o.value}
                type="button"
                className={`filter-row${filters.importance === o.value ? " is-active" : ""}`}
                onClick={() => setFilters((f) => ({ ...f, importance: o.value }))}
              >
                <span className="dot" style={{ background: o.color }} />
                {o.label} <span className="filter-row__count">{impCounts.get(o.value) ?? 0}</span>
              </button>
            ))}
          </div>
          {tagList.length > 0 ? (
            <>
              <div className="filter-panel__label">标签</div>
              <div className="filter-panel__group filter-panel__group--column">
                <button
                  type="button"
                  className={`filter-row${filters.tagId == null ? " is-active" : ""}`}
                  onClick={() => setFilters((f) => ({ ...f, tagId: null }))}
                >
                  全部 <span className="filter-row__count">{n}</span>
                </button>
                {tagList
                  .filter((t) => tagCounts.has(t.id) || filters.tagId === t.id)
                  .map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      className={`filter-row${filters.tagId === t.id ? " is-active" : ""}`}
                      onClick={() => setFilters((f) => ({ ...f, tagId: t.id }))}
                    >
                      <span className="dot" style={{ background: tagColor(t) }} />
                      <span className="ellipsis" title={t.name}>
                        {t.name}
                      </span>
                      <span className="filter-row__count">{tagCounts.get(t.id) ?? 0}</span>
                    </button>
                  ))}
              </div>
            </>
          ) : null}
          <Link className="btn btn--block" to="/contacts/new">
            + 新建联系人
          </Link>
        </aside>
        <section className="list-main">
          {n === 0 && list.isLoading ? (
            <div className="muted">加载联系人…</div>
          ) : n === 0 && !list.hasMore ? (
            <div className="empty-state panel">
              <h2>{filtered ? "没有匹配的联系人" : "还没有联系人"}</h2>
              <p className="muted">{filtered ? "试着清空筛选条件，或者新建一个联系人。" : "从一个你最近见过的人开始建立你的人脉网络。"}</p>
              <Link className="btn btn--primary" to="/contacts/new">
                {filtered ? "+ 新建联系人" : "+ 添加第一个联系人"}
              </Link>
            </div>
          ) : (
            <ul className="contact-rows" aria-label="联系人列表">
              {list.items.map((c) => (
                <ContactRow key={c.id} contact={c} onImportance={(v) => void setImportance(c, v)} />
              ))}
            </ul>
          )}
          {n > 0 && list.isLoading ? <div className="muted">加载中…</div> : null}
          {n > 0 && list.hasMore ? (
            <button type="button" className="btn btn--block" disabled={list.isLoading} onClick={() => void list.fetchMore()}>
              {list.isLoading ? "加载中…" : "加载更多"}
            </button>
          ) : null}
          <div ref={sentinel} aria-hidden="true" />
        </section>
      </div>
    </div>
  );
}

function ContactRow({ contact: c, onImportance }: { contact: Contact; onImportance: (v: string) => void }) {
  const href = `/contacts/${encodeURIComponent(c.id)}?from=/contacts`;
  const avatar = useAvatarUrl(c);
  const name = displayName(c);
  const tags = c.tags ?? [];
  return (
    <li className="contact-row">
      <Link className="contact-row__link" to={href}>
        <Avatar src={avatar} name={name} size={40} />
        <div className="contact-row__body">
          <div className="contact-row__line">
            <ReminderCountdown
              lastInteractionIso={c.last_interaction_at}
              importance={c.importance}
              overrideDays={c.keep_in_touch_cadence_days as number | null | undefined}
            />
            <strong className="contact-row__name">{name}</strong>
            {c.name && c.name !== c.nickname ? <span className="muted">{c.name}</span> : null}
            {c.company ? <span className="muted">· {c.company}</span> : null}
          </div>
          {tags.length > 0 ? (
            <div className="contact-row__tags">
              {tags.slice(0, 4).map((t) => (
                <span key={t.id} className="chip" style={{ color: tagColor(t), background: tint(tagColor(t)) }}>
                  {t.name}
                </span>
              ))}
              {tags.length > 4 ? <span className="muted small">+{tags.length - 4}</span> : null}
            </div>
          ) : null}
        </div>
      </Link>
      <ImportancePicker value={c.importance ?? ""} onChange={onImportance} />
      <Link className="contact-row__arrow" to={href} aria-label={`打开 ${name}`}>
        →
      </Link>
    </li>
  );
}
