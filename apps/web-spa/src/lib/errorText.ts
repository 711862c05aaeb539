/**
 * What a failure says and what kind it is. A failed command rejects with an Error whose message is
 * the back end's text and whose `kind` is one of the back end's kinds; code throws Errors, and some
 * callers reject with an object carrying a `message` or `error` field or with a bare text.
 */

/** The back end's kinds of failure, by the names they cross to the page with. */
export type ErrorKind = "invalid_input" | "not_found" | "conflict" | "io" | "failed";

const KINDS: readonly ErrorKind[] = ["invalid_input", "not_found", "conflict", "io", "failed"];

/** A failure carrying its kind, as the shell's page object rejects a call. */
export type KindedError = Error & { kind: ErrorKind };

export function kindedError(text: string, kind: ErrorKind): KindedError {
  return Object.assign(new Error(text), { kind });
}

/**
 * The kind of a failure, or null when it carries none (code's own errors, bare texts). Decisions
 * about a failure read this, never its words.
 */
export function errorKind(e: unknown): ErrorKind | null {
  if (e == null || typeof e !== "object") return null;
  const k = (e as { kind?: unknown }).kind;
  return typeof k === "string" && (KINDS as readonly string[]).includes(k) ? (k as ErrorKind) : null;
}

/**
 * The text of a failure, as a screen shows it: the back end's text, an Error's message, a rejected
 * object's `message` or `error` field; any other object shows as its JSON, never as "[object Object]".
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
