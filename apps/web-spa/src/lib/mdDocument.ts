// Pure rules of the Markdown file editor screen: the heading outline, size limits, status texts,
// what a read or a conversion opens, what a save writes and when it asks, and what import follows.

import type { ConvertResult, ImportedNote, Lenient, MdImportResult, MdImportStatus, MdReadResult, MdWriteResult } from "./adapter/types";
import { errorKind } from "./errorText";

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
    const body = m[2]
      .replace(/\s+$/, "")
      .replace(/\s*#+$/, "")
      .replace(/\s+$/, "");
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

/** The folder a path lies in ("" when the path names none); a save-as dialog opens there. */
export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return "";
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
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

export interface ConversionFacts {
  source_format?: string;
  fallback_used?: boolean;
  fallback_reason?: string | null;
}

/** The text opened from the back end's answer to reading a Markdown file. */
export interface OpenedFile {
  text: string;
  sizeBytes: number;
  encoding: string;
  mtime: number | null;
  /** Shown as the screen's error: the text opened, but some bytes did not decode. */
  warning: string | null;
  /** Saving the text unchanged gives back the file's bytes (the back end re-encoded it to see). */
  lossless: boolean;
  /** The line end most of the file's lines use; an edited text is saved with it. */
  lineEnding: LineEnding;
}

export type LineEnding = "\n" | "\r\n";

/** CR LF when most of the text's line breaks are CR LF, else LF. */
export function lineEndingOf(text: string): LineEnding {
  let crlf = 0;
  let lf = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    if (i > 0 && text[i - 1] === "\r") crlf++;
    else lf++;
  }
  return crlf > lf ? "\r\n" : "\n";
}

/** The editor gives back its text with LF line ends: a CR LF file gets its own back. */
export function withLineEnding(text: string, ending: LineEnding): string {
  return ending === "\r\n" ? text.replace(/\r?\n/g, "\r\n") : text;
}

const DECODING_WARNING = "解码警告：检测到无法表示字符（U+FFFD），原文件可能是 GBK 编码";

export function openedFile(r: Lenient<MdReadResult>): OpenedFile {
  return {
    text: String(r.content ?? ""),
    sizeBytes: Number(r.size_bytes ?? 0),
    encoding: String(r.encoding ?? ""),
    mtime: typeof r.mtime_unix_ms === "number" ? r.mtime_unix_ms : null,
    warning: r.had_replacement_chars === true ? DECODING_WARNING : null,
    lossless: r.lossless !== false,
    lineEnding: lineEndingOf(String(r.content ?? "")),
  };
}

/** The text a document converted to, not yet written anywhere. */
export interface ConvertedFile {
  text: string;
  sizeBytes: number;
  facts: ConversionFacts;
}

export function convertedFile(r: Lenient<ConvertResult>): ConvertedFile {
  const text = String(r.markdown ?? "");
  return {
    text,
    sizeBytes: utf8Length(text),
    facts: {
      source_format: r.source_format as string | undefined,
      fallback_used: Boolean(r.fallback_used),
      fallback_reason: (r.fallback_reason as string | null | undefined) ?? null,
    },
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

export type PromptChoice = { kind: "quiet" } | { kind: "unknown"; answer: string } | { kind: "mode"; mode: "update" | "as-new" | "skip" };

export function readPromptAnswer(answer: string | null): PromptChoice {
  if (answer == null || answer === "") return { kind: "quiet" };
  const a = answer.trim();
  if (a === "update" || a === "as-new" || a === "skip") return { kind: "mode", mode: a };
  return { kind: "unknown", answer: a };
}

/**
 * A write refused because the file on disk is newer than the time it was guarded by. Of the editor's
 * writes only that guard fails as a conflict.
 */
export function isExternalChangeError(failure: unknown): boolean {
  return errorKind(failure) === "conflict";
}

/** One write of the editor's text: where, and what the file there must still be. */
export interface WritePlan {
  target: string;
  /** The modification time the file must still have; null writes over whatever is there. */
  expected: number | null;
  /** The target must not exist yet: it may be the user's own file, never read by the editor. */
  fresh: boolean;
}

/**
 * A save writes to the open path against the time the file was read or last written by us. A
 * converted document not yet written has no such time: its Markdown file must not exist yet.
 */
export function savePlan(path: string, externalPath: string, mtime: number | null): WritePlan {
  if (externalPath && mtime == null) return { target: path, expected: NO_FILE_YET, fresh: true };
  return { target: path, expected: mtime, fresh: false };
}

/** A save-as writes where the user chose in the save dialog, which already asked about replacing. */
export function saveAsPlan(target: string): WritePlan {
  return { target, expected: null, fresh: false };
}

/**
 * After a write failed: the question to ask before writing once more without a guard, or null when
 * the failure stands. Only a guarded write that met a newer file is asked about.
 */
export function conflictQuestion(plan: WritePlan, failure: unknown): string | null {
  if (plan.expected == null || !isExternalChangeError(failure)) return null;
  return plan.fresh ? replaceQuestion(plan.target) : OVERWRITE_QUESTION;
}

/** The editor's state after a write went through, and the notice that says so. */
export interface Written {
  sizeBytes: number;
  mtime: number | null;
  info: string;
}

/**
 * A save keeps the time it had when the answer brings none; a save-as opens another file, whose
 * time is only what the answer says.
 */
export function afterWrite(how: "save" | "save-as", answer: Lenient<MdWriteResult>, target: string, previousMtime: number | null): Written {
  const sizeBytes = Number(answer.size_bytes ?? 0);
  const answered = typeof answer.mtime_unix_ms === "number" ? answer.mtime_unix_ms : null;
  if (how === "save-as") return { sizeBytes, mtime: answered, info: "已另存为: " + target };
  return { sizeBytes, mtime: answered ?? previousMtime, info: `已保存 (${kib(sizeBytes)} KB)` };
}

/** What a press of "转存为笔记" does, given the file's import status. */
export type ImportStep = { kind: "create" } | { kind: "current"; info: string } | { kind: "ask"; question: string; noteId: string | null };

export function importStep(status: MdImportStatus): ImportStep {
  if (!status.already_imported) return { kind: "create" };
  if (!status.reimport_needed) {
    return { kind: "current", info: `该文件已是最新，无需重导（已在 ${status.imported_at ?? ""} 导入）` };
  }
  return {
    kind: "ask",
    question: reimportPrompt(status.imported_at ?? "", status.note_title),
    noteId: status.note_id,
  };
}

/** The note an import wrote, and the notice that goes with it. */
export function importedNote(r: MdImportResult): { noteId: string; info: string } {
  const note: Partial<ImportedNote> = r.note ?? {};
  return { noteId: String(note.id ?? r.note_id ?? ""), info: `✓ 已转存为笔记（${String(r.action ?? "")}）` };
}

/** The hint on opening: a note imported from this file that the file has since moved past. */
export function staleNoteHint(status: MdImportStatus): { note_id: string; title: string } | null {
  if (!status.reimport_needed || !status.note_id) return null;
  return { note_id: status.note_id, title: status.note_title ?? "" };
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

/** What a save of the open file does before writing, when the file did not open exactly. */
export type SaveCheck = { kind: "write" } | { kind: "keep"; info: string } | { kind: "ask"; question: string };

/**
 * A file that did not open exactly (some bytes could not be decoded, or would not come back the
 * same) is never written over unasked: unedited it is left alone, edited the user is asked first.
 */
export function saveCheck(path: string, encoding: string, lossless: boolean, edited: boolean): SaveCheck {
  if (lossless) return { kind: "write" };
  const name = lastPathComponent(path);
  if (!edited) return { kind: "keep", info: `「${name}」没有修改，保持原样。` };
  const as = encoding === "unknown" || encoding === "" ? "UTF-8" : encoding;
  return {
    kind: "ask",
    question:
      `「${name}」打开时有内容无法按原编码准确读出（${encoding || "未知编码"}）。` +
      `保存会把编辑器中的文字按 ${as} 写回整个文件，原来无法读出的字节将丢失。仍要保存吗？\n` +
      "选择“取消”不会写入任何内容，可改用「另存为」保存到别处。",
  };
}

export function inexactKeptNotice(path: string): string {
  return `未保存：「${lastPathComponent(path)}」保持原样。可以用「另存为」保存到别处。`;
}
