/** A text field read leniently: a missing, null or non-text value is the empty text. */
export function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}
