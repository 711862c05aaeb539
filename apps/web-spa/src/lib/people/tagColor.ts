/** The twelve tag colours, in the same order as the back end's palette. */
export const PALETTE = [
  "#3b82f6",
  "#22c55e",
  "#f59e0b",
  "#ef4444",
  "#a855f7",
  "#06b6d4",
  "#ec4899",
  "#84cc16",
  "#f97316",
  "#14b8a6",
  "#6366f1",
  "#f43f5e",
] as const;

/**
 * A tag's display colour: its stored colour, else a palette colour from a hash of its id (the back
 * end hashes the name's UTF-8 bytes instead; the two only meet for tags stored without a colour).
 */
export function tagColor(tag: { id?: string | null; name?: string | null; color?: string | null }): string {
  if (tag.color) return tag.color;
  const key = tag.id || tag.name || "";
  let h = 2166136261;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return PALETTE[(h >>> 0) % 12];
}

/** A light tint of a "#rrggbb" colour for chip backgrounds. */
export function tint(color: string, alpha = "1f"): string {
  return /^#[0-9a-fA-F]{6}$/.test(color) ? color + alpha : color;
}
