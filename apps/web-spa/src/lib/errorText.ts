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
 * The text of a failure, as a screen shows it. A back-end text written for people (Chinese) shows
 * as it is; one written for developers is worded for people by its kind, with the original kept
 * after it where it tells which value failed. Anything without a kind shows as it came, and any
 * other object as its JSON, never as "[object Object]".
 */
export function errorText(e: unknown): string {
  const text = textOf(e, 0);
  const kind = errorKind(e);
  return kind == null ? text : forPeople(kind, text);
}

const CJK = /[\u3400-\u9fff\uf900-\ufaff]/;

/** English texts of the back end and the adapter that reach a screen, worded for people. */
const WORDED: readonly { kind: ErrorKind; match: RegExp; text: string; keep?: boolean }[] = [
  { kind: "not_found", match: /^Query returned no rows$/, text: "记录不存在或已被删除" },
  { kind: "not_found", match: /^not linked to a cloud account$/, text: "尚未登录云同步账号" },
  { kind: "not_found", match: /^no server_url configured$/, text: "尚未设置云同步服务器地址" },
  { kind: "not_found", match: /^no (access|refresh)_token$/, text: "云同步登录已失效，请重新登录" },
  { kind: "not_found", match: /^Command .* not found$/, text: "当前版本不支持这项操作", keep: true },
  { kind: "conflict", match: /^FOREIGN KEY constraint failed$/, text: "关联的记录不存在或已被删除" },
  { kind: "conflict", match: /^UNIQUE constraint failed/, text: "已有相同的记录", keep: true },
  { kind: "failed", match: /^database is (locked|busy)/, text: "数据正忙，请稍后再试" },
  { kind: "failed", match: /^poisoned lock/, text: "程序内部出错，请重新启动 Lumaret 后再试" },
  { kind: "failed", match: /^desktop shell not available$/, text: "请在 Lumaret 桌面程序中使用此功能" },
  { kind: "invalid_input", match: /^invalid args /, text: "请求的参数有误", keep: true },
];

/** The sentence for a developer's text of a kind not worded above; the text follows it. */
const BY_KIND: Record<ErrorKind, string> = {
  invalid_input: "内容不符合要求",
  not_found: "要找的内容不存在或已被删除",
  conflict: "与已有的内容冲突",
  io: "读写文件或网络时出错",
  failed: "操作失败",
};

function forPeople(kind: ErrorKind, text: string): string {
  if (CJK.test(text)) return text;
  const worded = WORDED.find((w) => w.kind === kind && w.match.test(text));
  if (worded && !worded.keep) return worded.text;
  const sentence = worded?.text ?? BY_KIND[kind];
  return text === "" ? sentence : `${sentence}（${text}）`;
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
