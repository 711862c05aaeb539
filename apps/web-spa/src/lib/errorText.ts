/**
 * The text of a failure, as a screen shows it. The shell rejects with the command's error text,
 * code throws Errors, and some callers reject with an object carrying a `message` or `error` field;
 * any other object shows as its JSON, never as "[object Object]".
 */
export function errorText(e: unknown): string {
  return textOf(e, 0);
}

const FIELDS = ["message", "error"] as const;

function textOf(e: unknown, depth: number): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e == null) return "";
  if (typeof e !== "object") return String(e);
  if (depth < 3) {
    for (const f of FIELDS) {
      const v = (e as Record<string, unknown>)[f];
      if (typeof v === "string") return v;
      if (v != null && typeof v === "object") {
        const inner = textOf(v, depth + 1);
        if (inner !== "") return inner;
      }
    }
  }
  try {
    const json = JSON.stringify(e);
    if (typeof json === "string") return json;
  } catch {
    // a cycle or a value JSON cannot hold: fall through
  }
  return "未知错误";
}
