export type Importance = "high" | "medium" | "low";

export const DEFAULT_IMPORTANCE: Importance = "low";
export const IMPORTANCE_VALUES: readonly Importance[] = ["high", "medium", "low"];

export interface ImportanceMeta {
  label: string;
  color: string;
  icon: string;
}

export const IMPORTANCE_OPTIONS: ReadonlyArray<ImportanceMeta & { value: Importance }> = [
  { value: "high", label: "高", icon: "🔴", color: "#ef4444" },
  { value: "medium", label: "中", icon: "🟡", color: "#f59e0b" },
  { value: "low", label: "低", icon: "⚪", color: "#9ca3af" },
];

export const IMPORTANCE_LABEL: Record<Importance, string> = { high: "高", medium: "中", low: "低" };
export const IMPORTANCE_DOT: Record<Importance, string> = { high: "#ef4444", medium: "#f59e0b", low: "#9ca3af" };

export function isImportance(v: unknown): v is Importance {
  return v === "high" || v === "medium" || v === "low";
}

/** Older rows carry "normal", which sat between high and low. */
export function normalizeImportance(v: string | null | undefined): Importance {
  if (isImportance(v)) return v;
  if (v === "normal") return "medium";
  return "low";
}

export function importanceMeta(v: string): ImportanceMeta {
  const o = IMPORTANCE_OPTIONS.find((x) => x.value === v);
  if (o) return { label: o.label, color: o.color, icon: o.icon };
  return { label: v, color: "#9ca3af", icon: "·" };
}

/** The badge beside a contact's name on its detail and in tag lists; "normal" is an older value. */
export function importanceBadge(v: string | null | undefined): { label: string; bg: string; fg: string } | null {
  const grey = { bg: "#f3f4f6", fg: "#6b7280" };
  switch (v) {
    case "high":
      return { label: "高", bg: "#fef2f2", fg: "#dc2626" };
    case "medium":
      return { label: "中", bg: "#fffbeb", fg: "#d97706" };
    case "low":
      return { label: "低", ...grey };
    case "normal":
      return { label: "普通", ...grey };
    default:
      return null;
  }
}
