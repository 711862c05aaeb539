import { useMemo, useState } from "react";
import { Link } from "react-router-dom";
import { PageHeader } from "../components/PageHeader";
import { SearchKindFilter, SearchRowBody } from "../components/SearchResults";
import { useUserId } from "../hooks/useLocalUser";
import { useSearch } from "../hooks/useSearch";
import { errorText } from "../lib/errorText";
import { useDebounced } from "../hooks/useDebounced";
import { buildSections, totalHits, type KindFilter } from "../lib/searchRows";
import "../components/search.css";

export default function SearchPage() {
  const userId = useUserId();
  const [text, setText] = useState("");
  const [filter, setFilter] = useState<KindFilter>("all");
  const [archived, setArchived] = useState(true);
  const query = useDebounced(text, 300);
  const enabled = userId != null && query !== "";
  const q = useSearch(query, archived, enabled);
  const sections = useMemo(() => (q.data ? buildSections(q.data, filter) : []), [q.data, filter]);
  const total = q.data ? totalHits(q.data) : 0;

  if (userId == null) {
    return (
      <div className="page">
        <PageHeader title="搜索" />
        <div className="muted">正在加载用户…</div>
      </div>
    );
  }
  if (enabled && q.isError) {
    return (
      <div className="page">
        <div className="search-error" role="alert">
          搜索失败: {errorText(q.error)}
        </div>
      </div>
    );
  }

  let body;
  if (text.trim() === "") {
    body = (
      <div className="search-empty">
        <p>想找什么？</p>
        <p className="muted small">试试人名、公司、互动摘要或日程标题</p>
      </div>
    );
  } else if (enabled && q.isFetching) {
    body = <div className="muted">搜索中</div>;
  } else if (enabled && q.data && total > 0) {
    body = sections.map((s) => (
      <section key={s.kind} className="search-section" aria-label={s.title}>
        <h3>
          <span>
            {s.icon} {s.title}
          </span>
          <Link to={s.list}>全部 →</Link>
        </h3>
        {s.rows.map((row) => (
          <Link key={row.key} to={row.to} className="search-row">
            <SearchRowBody row={row} showTag />
          </Link>
        ))}
      </section>
    ));
  } else if (enabled && q.data) {
    body = (
      <div className="search-empty">
        <p>未找到匹配的结果</p>
        <p className="muted small">试试换个关键词</p>
      </div>
    );
  } else {
    body = <div className="muted">搜索中</div>;
  }

  return (
    <div className="page search-page">
      <PageHeader title="搜索" subtitle={enabled && q.data ? `「${query}」共 ${total} 条结果` : "跨联系人、互动、日程、待办、项目、笔记"} />
      <div className="search-page__box" style={{ display: "flex" }}>
        <input autoFocus aria-label="搜索关键词" placeholder="输入关键词开始搜索…" value={text} onChange={(e) => setText(e.target.value)} />
      </div>
      <label className="small">
        <input type="checkbox" checked={archived} onChange={(e) => setArchived(e.target.checked)} />
        包含已归档项（默认开启，关闭后只显示活跃内容）
      </label>
      <SearchKindFilter value={filter} onChange={setFilter} />
      {body}
    </div>
  );
}
