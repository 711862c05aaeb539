// Pure rules of the Markdown file editor screen: the heading outline, size limits, status texts and
// the save decision when the file changed on disk.

export interface TocHeading {
  level: number;
  text: string;
  line: number;
}

const HEADING_RE = /^(#{1,3})\s+(.*)$/;

/** Level 1 to 3 "#" headings outside fenced blocks, with their 0-based line. */
export function parseTocHeadings(text: string): TocHeading[] {
  if (text === "") return [];
  const out: TocHeading[] = [];
  let inFence = false;
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (/^\s*```/.test(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const m = HEADING_RE.exec(line);
    if (!m) continue;
    const body = m[2].replace(/\s+$/, "").replace(/\s*#+$/, "").replace(/\s+$/, "");
    if (body === "") continue;
    out.push({ level: m[1].length, text: body, line: i });
  }
  return out;
}

export const LARGE_FILE_BYTES = 1_048_576;
export const UNSAFE_TOTAL_CHARS = 10_000_000;
export const UNSAFE_LINE_CHARS = 500_000;

export function isLargeFile(sizeBytes: number): boolean {
  return sizeBytes > LARGE_FILE_BYTES;
}

/** Content the code editor should not be given: too long overall or with one very long line. */
export function isUnsafeForEditor(text: string): boolean {
  if (text.length > UNSAFE_TOTAL_CHARS) return true;
  if (text.length <= UNSAFE_LINE_CHARS) return false;
  let start = 0;
  while (start <= text.length) {
    const nl = text.indexOf("\n", start);
    const end = nl < 0 ? text.length : nl;
    if (end - start > UNSAFE_LINE_CHARS) return true;
    if (nl < 0) break;
    start = nl + 1;
  }
  return false;
}

export function countLines(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

export const kib = (bytes: number) => (bytes / 1024).toFixed(1);
export const mib = (bytes: number) => (bytes / 1048576).toFixed(2);

export function statusText(path: string, sizeBytes: number, encoding: string, dirty: boolean): string {
  const base = path ? `${path} · ${kib(sizeBytes)} KB · ${encoding}` : "未打开文件";
  return dirty ? base + " · ●未保存" : base;
}

export function extensionOf(path: string): string {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot >= 0 ? lower.slice(dot + 1) : "";
}

export function lastPathComponent(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

export function conversionNotice(
  externalPath: string,
  path: string,
  facts: { source_format?: string; fallback_used?: boolean; fallback_reason?: string | null },
): { before: string; source: string; middle: string; target: string; after: string } {
  const fallback = facts.fallback_used ? ` · 降级: ${facts.fallback_reason || "plain-text"}` : "";
  return {
    before: "📄 已从 ",
    source: externalPath,
    middle: ` 转换为 .md（${facts.source_format ?? ""}${fallback}）。保存会写入 `,
    target: path,
    after: "，不会改原文件。",
  };
}

export function reimportPrompt(importedAt: string, noteTitle: string | null | undefined): string {
  return [
    `该 .md 已在 ${importedAt} 导入库，笔记标题「${noteTitle ?? ""}」。`,
    "文件已被外部修改。输入选项：",
    "  update   — 覆盖已有笔记 body",
    "  as-new   — 作为新笔记导入",
    "  skip     — 跳过",
    "（取消 = 关闭对话框）",
  ].join("\n");
}

export type PromptChoice =
  | { kind: "quiet" }
  | { kind: "unknown"; answer: string }
  | { kind: "mode"; mode: "update" | "as-new" | "skip" };

export function readPromptAnswer(answer: string | null): PromptChoice {
  if (answer == null || answer === "") return { kind: "quiet" };
  const a = answer.trim();
  if (a === "update" || a === "as-new" || a === "skip") return { kind: "mode", mode: a };
  return { kind: "unknown", answer: a };
}

/** The back end's answer when the file on disk is newer than the one the editor opened. */
export function isExternalChangeError(message: string): boolean {
  return message.startsWith("文件已被外部修改");
}

export const OVERWRITE_QUESTION = "文件已被外部修改。仍要用编辑器中的内容覆盖它吗？";

/**
 * The modification time that a write expects of a file that must not exist yet: any file already
 * there has a later one, so the back end refuses to replace it.
 */
export const NO_FILE_YET = 0;

/** Asked before the first save of a converted document replaces a Markdown file of the same name. */
export function replaceQuestion(path: string): string {
  return `「${lastPathComponent(path)}」已存在。要用转换得到的内容替换它吗？\n选择“取消”不会写入任何内容，可改用「另存为」保存到别处。`;
}

export function keptNotice(path: string): string {
  return `未保存：「${lastPathComponent(path)}」已存在，保持原样。可以用「另存为」保存到别处。`;
}
