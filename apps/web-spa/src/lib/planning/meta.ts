// Display tables shared by the action, event, project and today screens.

export interface Meta {
  label: string;
  icon: string;
  color: string;
}

export const STATUSES = ["inbox", "open", "waiting", "done"] as const;
export type Status = (typeof STATUSES)[number];

const STATUS: Record<Status, Meta> = {
  inbox: { label: "收件箱", icon: "📥", color: "#6b7280" },
  open: { label: "进行中", icon: "🔨", color: "#3b82f6" },
  waiting: { label: "等待中", icon: "⏳", color: "#f59e0b" },
  done: { label: "已完成", icon: "✅", color: "#10b981" },
};

export function statusMeta(s: unknown): Meta {
  return STATUS[s as Status] ?? { label: String(s ?? ""), icon: "·", color: "#9ca3af" };
}

/** "📥 收件箱" and the like; any other status as its raw value. */
export function statusText(s: unknown): string {
  const m = STATUS[s as Status];
  return m ? `${m.icon} ${m.label}` : String(s ?? "");
}

/** Stored as 0..3; `badge` is the tinted chip on an action's detail (none for 无, which shows no chip). */
const GREY_BADGE = { bg: "#f3f4f6", fg: "#6b7280" };

const PRIORITY: Record<number, { label: string; color: string; badge?: { bg: string; fg: string } }> = {
  0: { label: "无", color: "#d1d5db" },
  1: { label: "低", color: "#6b7280", badge: GREY_BADGE },
  2: { label: "中", color: "#f59e0b", badge: { bg: "#fffbeb", fg: "#d97706" } },
  3: { label: "高", color: "#ef4444", badge: { bg: "#fef2f2", fg: "#dc2626" } },
};

/** Lowest first, as a form lists them; lists that rank by priority read it backwards. */
export const PRIORITIES = [0, 1, 2, 3] as const;

export function priorityMeta(p: unknown): { label: string; color: string } {
  const n = typeof p === "number" ? p : Number.NaN;
  return PRIORITY[n] ?? { label: String(p ?? ""), color: "#9ca3af" };
}

export function priorityLabel(p: unknown): string {
  return typeof p === "number" && PRIORITY[p] ? PRIORITY[p].label : "—";
}

/** A priority outside the table shows the grey of 低. */
export function priorityBadge(p: number): { bg: string; fg: string } {
  return PRIORITY[p]?.badge ?? GREY_BADGE;
}

export interface CategoryPreset extends Meta {
  value: string;
}

const preset = (value: string, icon: string, color: string): CategoryPreset => ({ value, label: value, icon, color });

export const ACTION_PRESETS: CategoryPreset[] = [
  preset("工作", "💼", "#3b82f6"),
  preset("生活", "🏠", "#10b981"),
  preset("社交", "🍻", "#ec4899"),
  preset("学习", "📚", "#8b5cf6"),
  preset("其他", "📌", "#9ca3af"),
];

export const EVENT_PRESETS: CategoryPreset[] = [
  preset("会议", "🤝", "#3b82f6"),
  preset("会面", "☕", "#10b981"),
  preset("提醒", "⏰", "#8b5cf6"),
  preset("其他", "📌", "#9ca3af"),
];

export function categoryMeta(value: unknown, presets: CategoryPreset[]): Meta {
  if (typeof value !== "string" || value === "") return { label: "未分类", icon: "⚪", color: "#9ca3af" };
  return presets.find((p) => p.value === value) ?? { label: value, icon: "⚪", color: "#9ca3af" };
}

export const REMINDER_CHOICES: Array<{ label: string; value: number | null }> = [
  { label: "不提醒", value: null },
  { label: "准时", value: 0 },
  { label: "提前 5 分钟", value: 5 },
  { label: "提前 15 分钟", value: 15 },
  { label: "提前 30 分钟", value: 30 },
  { label: "提前 1 小时", value: 60 },
  { label: "提前 1 天", value: 1440 },
];

// Projects.

export const TEMPLATES = ["general", "sales", "product_dev"] as const;
const TEMPLATE_LABELS: Record<string, string> = { general: "通用项目", sales: "销售管线", product_dev: "产品开发" };
const TEMPLATE_COLORS: Record<string, string> = { general: "#6366f1", sales: "#f59e0b", product_dev: "#8b5cf6" };

export function templateLabel(t: unknown): string {
  return TEMPLATE_LABELS[t as string] ?? String(t ?? "");
}
export function templateColor(t: unknown): string {
  return TEMPLATE_COLORS[t as string] ?? "#6b7280";
}

export const ROLE_PRESETS = ["决策人", "赞助人", "介绍人", "技术顾问", "商务"];

export type StageKind = "queued" | "active" | "pending" | "closed";
const STAGE_KINDS: Record<string, Record<string, StageKind>> = {
  general: { 待启动: "queued", 进行中: "active", 待收尾: "pending", 已完成: "closed" },
  sales: { 线索: "queued", 商机: "active", 沟通: "active", 报价: "pending", 丢单: "closed", 中标: "closed" },
  product_dev: { 立项: "queued", 设计: "active", 开发: "active", 推广: "active", 发布: "pending", 终止: "closed" },
};
const KIND_COLORS: Record<StageKind, string> = {
  queued: "#94a3b8",
  active: "#10b981",
  pending: "#f59e0b",
  closed: "#6b7280",
};

export function stageKind(template: unknown, stage: unknown): StageKind {
  return STAGE_KINDS[template as string]?.[stage as string] ?? "queued";
}
export function stageColor(template: unknown, stage: unknown): string {
  return KIND_COLORS[stageKind(template, stage)];
}
export function stageDotStyle(template: unknown, stage: unknown) {
  return { background: stageColor(template, stage) };
}
export function stageBadgeStyle(template: unknown, stage: unknown) {
  const c = stageColor(template, stage);
  return { background: c + "14", color: c, border: `1px solid ${c}30` };
}

/** The stage after `stage` in the list, or null on the last one or a stage outside the list. */
export function nextStage(stages: string[], stage: unknown): string | null {
  const i = stages.indexOf(stage as string);
  return i >= 0 && i < stages.length - 1 ? stages[i + 1] : null;
}
