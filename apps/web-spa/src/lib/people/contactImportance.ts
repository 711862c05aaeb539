export type Importance = "high" | "medium" | "low";

export const DEFAULT_IMPORTANCE: Importance = "low";

export interface ImportanceMeta {
  label: string;
  color: string;
  icon: string;
}

const GREY_BADGE = { bg: "#f3f4f6", fg: "#6b7280" };

/** Highest first, the order every picker and filter shows; `badge` is the tint beside a contact's name. */
export const IMPORTANCE_OPTIONS: ReadonlyArray<ImportanceMeta & { value: Importance; badge: { bg: string; fg: string } }> = [
  { value: "high", label: "高", icon: "🔴", color: "#ef4444", badge: { bg: "#fef2f2", fg: "#dc2626" } },
  { value: "medium", label: "中", icon: "🟡", color: "#f59e0b", badge: { bg: "#fffbeb", fg: "#d97706" } },
  { value: "low", label: "低", icon: "⚪", color: "#9ca3af", badge: GREY_BADGE },
];

export function isImportance(v: unknown): v is Importance {
  return IMPORTANCE_OPTIONS.some((o) => o.value === v);
}

/** Older rows carry "normal", which sat between high and low. */
export function normalizeImportance(v: string | null | undefined): Importance {
  if (isImportance(v)) return v;
  if (v === "normal") return "medium";
  return DEFAULT_IMPORTANCE;
}

export function importanceMeta(v: string): ImportanceMeta {
  const o = IMPORTANCE_OPTIONS.find((x) => x.value === v);
  if (o) return { label: o.label, color: o.color, icon: o.icon };
  return { label: v, color: "#9ca3af", icon: "·" };
}

/** The badge beside a contact's name on its detail and in tag lists; "normal" is an older value. */
export function importanceBadge(v: string | null | undefined): { label: string; bg: string; fg: string } | null {
  const o = IMPORTANCE_OPTIONS.find((x) => x.value === v);
  if (o) return { label: o.label, ...o.badge };
  return v === "normal" ? { label: "普通", ...GREY_BADGE } : null;
}
