// Pure text rules of the note screens.

export const UNTITLED = "（无标题）";

export type LinkKind = "contact" | "project" | "event" | "action" | "interaction";
export const LINK_KINDS: { kind: LinkKind; label: string }[] = [
  { kind: "contact", label: "联系人" },
  { kind: "project", label: "项目" },
  { kind: "event", label: "日程" },
  { kind: "action", label: "待办" },
  { kind: "interaction", label: "互动" },
];

export interface NoteLink {
  entity_type: string;
  entity_id: string;
}

const HEADING = /^[ \t]*#[ \t]+(.*\S)[ \t]*$/;

/** The text of the body's first level-1 heading, trimmed at the end and cut to 120 characters. */
export function titleFromHeading(body: string): string | null {
  for (const line of body.split(/\r?\n/)) {
    const m = HEADING.exec(line);
    if (m) return m[1].slice(0, 120);
  }
  return null;
}

/**
 * The title after a change of the body. The title keeps following the heading while the user has not
 * typed a title of their own, so a heading typed letter by letter (or committed by an input method in
 * one go) ends up whole in the title instead of stopping at its first character.
 */
export function followHeading(title: string, autoTitle: string | null, body: string): { title: string; auto: string | null } {
  const userOwned = title.trim() !== "" && title !== autoTitle;
  if (userOwned) return { title, auto: null };
  const h = titleFromHeading(body);
  if (h == null) return { title: autoTitle != null ? "" : title, auto: autoTitle != null ? "" : null };
  return { title: h, auto: h };
}

/** The body without Markdown marks, as one line of at most 100 characters and "…". */
export function noteSnippet(body: string | null | undefined): string {
  let s = String(body ?? "");
  s = s.replace(/\[\[([^\]]*)\]\]/g, "$1");
  s = s.replace(/^[ \t]*#+[ \t]*/gm, "");
  s = s.replace(/\*+/g, "").replace(/`+/g, "");
  s = s.replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");
  s = s.replace(/\s+/g, " ").trim();
  return s.length > 100 ? s.slice(0, 100) + "…" : s;
}

/** "刚刚", "{m}分钟前", "{h}小时前", "{d}天前", then month and day; empty when unreadable. */
export function relativeTime(iso: string | null | undefined, now: number = Date.now()): string {
  const t = iso ? Date.parse(iso) : NaN;
  if (Number.isNaN(t)) return "";
  const diff = now - t;
  const min = Math.floor(diff / 60000);
  if (diff < 60000) return "刚刚";
  if (min < 60) return `${min}分钟前`;
  const h = Math.floor(min / 60);
  if (h < 24) return `${h}小时前`;
  const d = Math.floor(h / 24);
  if (d < 7) return `${d}天前`;
  return new Date(t).toLocaleDateString("zh-CN", { month: "numeric", day: "numeric" });
}

export const DAY_GROUPS = ["今天", "昨天", "本周", "过去 30 天", "更早"] as const;

function localDayNumber(t: Date): number {
  return Math.floor(Date.UTC(t.getFullYear(), t.getMonth(), t.getDate()) / 86400000);
}

/** The list group of a note by calendar days (local time) between today and its update. */
export function dayGroup(updatedAt: string, now: Date = new Date()): (typeof DAY_GROUPS)[number] {
  const t = Date.parse(updatedAt);
  if (Number.isNaN(t)) return "更早";
  const days = localDayNumber(now) - localDayNumber(new Date(t));
  if (days <= 0) return "今天";
  if (days === 1) return "昨天";
  if (days <= 6) return "本周";
  if (days <= 29) return "过去 30 天";
  return "更早";
}

/** Groups in their fixed order, empty ones left out, list order kept inside each. */
export function groupByDay<T extends { updated_at: string }>(items: T[], now: Date = new Date()) {
  const map = new Map<string, T[]>();
  for (const it of items) {
    const g = dayGroup(it.updated_at, now);
    const list = map.get(g);
    if (list) list.push(it);
    else map.set(g, [it]);
  }
  return DAY_GROUPS.filter((g) => map.has(g)).map((g) => ({ group: g, items: map.get(g)! }));
}

/** The loaded notes whose title or body contains the trimmed, lower-cased filter. */
export function filterNotes<T extends { title?: unknown; body?: unknown }>(items: T[], filter: string): T[] {
  const f = filter.trim().toLowerCase();
  if (f === "") return items;
  return items.filter(
    (n) =>
      String(n.title ?? "")
        .toLowerCase()
        .includes(f) ||
      String(n.body ?? "")
        .toLowerCase()
        .includes(f),
  );
}

/** The proposed export file name: the title (or "note") with characters unsafe in file names replaced. */
export function exportFileName(title: string): string {
  const t = title.trim() || "note";
  return t.replace(/[\\/:*?"<>|]/g, "_") + ".md";
}

/**
 * What an export wrote and where. The back end sets the file's time to the note's last import only
 * for a note imported from a file, so only then is that said.
 */
export function exportNotice(title: string, path: string, importedAt: string | null | undefined): string {
  const done = `已把笔记「${savedTitle(title)}」的正文写入文件：\n${path}`;
  if (!importedAt) return done;
  return (
    done +
    "\n\n这条笔记是从文件导入的：新文件的修改时间已设为上次导入的时间，" +
    "以后把这个文件转存为笔记时，只要文件没再改动，就不会被当作有新内容。"
  );
}

export function savedTitle(title: string): string {
  return title.trim() || UNTITLED;
}

export function saveStatusText(
  status: "idle" | "saving" | "saved" | "error" | "gone",
  lastSaved: number | null,
  now: number = Date.now(),
): string {
  if (status === "saving") return "保存中…";
  if (status === "error") return "保存失败";
  if (status === "gone") return "未保存：笔记已被删除";
  if (lastSaved == null) return "未修改";
  const s = Math.floor((now - lastSaved) / 1000);
  if (s < 5) return "已保存";
  if (s < 60) return `已保存 ${s} 秒前`;
  return `已保存 ${Math.floor(s / 60)} 分钟前`;
}

export function linkQueryParams(params: URLSearchParams): NoteLink[] {
  const out: NoteLink[] = [];
  for (const { kind } of LINK_KINDS) {
    const id = params.get(`link_${kind}`);
    if (id) out.push({ entity_type: kind, entity_id: id });
  }
  return out;
}

export function addLink(links: NoteLink[], link: NoteLink): NoteLink[] {
  return links.some((l) => l.entity_type === link.entity_type && l.entity_id === link.entity_id) ? links : [...links, link];
}

export interface NoteTemplate {
  id: string;
  icon: string;
  title: string;
  body: (now: Date) => string;
}

const item = "- ";
const task = "- [ ] ";
function block(heading: string, fields: string[], sections: [string, string[]][]): string {
  const parts = [heading, ""];
  if (fields.length) parts.push(...fields, "");
  for (const [h, lines] of sections) parts.push(h, ...lines, "");
  return parts.join("\n");
}
const stamp = (d: Date) => d.toLocaleString("zh-CN");

export const NOTE_TEMPLATES: NoteTemplate[] = [
  {
    id: "meeting",
    icon: "🤝",
    title: "会议记录",
    body: (d) =>
      block(
        "# 会议主题",
        [`**时间**：${stamp(d)}`, "**参与人**："],
        [
          ["## 议题", [item]],
          ["## 决议", [item]],
          ["## 待办", [task]],
        ],
      ),
  },
  {
    id: "chat",
    icon: "💬",
    title: "沟通日志",
    body: (d) =>
      block(
        "# 沟通日志",
        [`**时间**：${stamp(d)}`, "**渠道**：电话 / 微信 / 邮件 / 见面", "**对方**："],
        [
          ["## 关键议题", [item]],
          ["## 达成共识", [item]],
          ["## 待跟进", [task]],
        ],
      ),
  },
  {
    id: "first-meeting",
    icon: "👋",
    title: "初次见面",
    body: () =>
      block(
        "# 初次见面",
        ["**日期**：", "**地点**：", "**介绍人**："],
        [
          ["## 对方背景", [item]],
          ["## 我的印象", [item]],
          ["## 共同话题 / 兴趣点", [item]],
          ["## 后续", [task]],
        ],
      ),
  },
  {
    id: "follow-up",
    icon: "📋",
    title: "跟进计划",
    body: () =>
      block(
        "# 跟进计划",
        ["**对象**：", "**背景**："],
        [
          ["## 当前状态", [item]],
          ["## 需要推动的事", [task, task]],
          ["## 卡点 / 需要支持", [item]],
          ["## 下次同步时间", [item]],
        ],
      ),
  },
  {
    id: "project-doc",
    icon: "📘",
    title: "项目文档",
    body: () =>
      block(
        "# 项目文档",
        ["**项目名称**：", "**负责人**：", "**状态**："],
        [
          ["## 概述", [item]],
          ["## 目标", [task]],
          ["## 范围", ["- **包含**：", "- **不包含**："]],
          ["## 里程碑", ["| 时间 | 节点 | 负责人 |", "| --- | --- | --- |", "|  |  |  |"]],
          ["## 利益相关方", [item]],
          ["## 风险 & 缓解", [item]],
          ["## 决策记录", [item]],
          ["## 参考", [item]],
        ],
      ),
  },
  {
    id: "idea",
    icon: "💡",
    title: "想法",
    body: () =>
      block(
        "# ",
        [],
        [
          ["## 为什么想做", [item]],
          ["## 怎么做", [item]],
          ["## 风险", [item]],
        ],
      ),
  },
  {
    id: "retro",
    icon: "🔄",
    title: "复盘",
    body: () =>
      block(
        "# ",
        [],
        [
          ["## 做得好的", [item]],
          ["## 做得不好的", [item]],
          ["## 下一步", [item]],
        ],
      ),
  },
];

/** Level 1 to 3 headings with their line numbers, for the outline. */
export function outline(body: string): { level: number; text: string; line: number }[] {
  const out: { level: number; text: string; line: number }[] = [];
  body.split(/\r?\n/).forEach((l, line) => {
    const m = /^[ \t]*(#{1,3})[ \t]+(.*\S)/.exec(l);
    if (m) out.push({ level: m[1].length, text: m[2], line });
  });
  return out;
}
