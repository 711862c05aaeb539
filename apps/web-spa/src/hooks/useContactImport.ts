import { useRef, useState } from "react";
import { useAdapter } from "../lib/adapter/context";
import type { Contact, LumaretAdapter } from "../lib/adapter";
import {
  decodeImportedFile,
  isVCardFileName,
  parseCsv,
  parseVCard,
  skippedNotice,
  type ParsedContact,
  type Skipped,
} from "../lib/people/contactImport";
import { errorText } from "../lib/errorText";
import { ask, notify } from "../lib/dialogs";

const LANES = 5;

export interface ImportPreview {
  fileName: string;
  contacts: ParsedContact[];
  existing: Set<string>;
  chosen: boolean[];
  /** Why some entries of the file are not listed, or null. */
  skipped: string | null;
}

export interface ImportFailure {
  nickname: string;
  error: string;
}

/** Every live nickname of the user, read page by page, to mark parsed contacts that already exist. */
async function existingNicknames(adapter: LumaretAdapter, userId: string): Promise<Set<string>> {
  const names = new Set<string>();
  let cursor: string | null = null;
  for (;;) {
    const page = await adapter.contacts.list({ user_id: userId, sort_by: "nickname", limit: 200, cursor });
    for (const c of page.items as Contact[]) if (c.nickname) names.add(c.nickname);
    if (!page.has_more || page.cursor == null) return names;
    cursor = page.cursor;
  }
}

function createInput(userId: string, c: ParsedContact) {
  return {
    user_id: userId,
    nickname: c.nickname,
    name: c.name ?? null,
    company: c.company ?? null,
    title: c.title ?? null,
    address: c.address ?? null,
    email: c.email ?? null,
    phone: c.phone ?? null,
    wechat: c.wechat ?? null,
  };
}

/**
 * Import from a CSV or vCard file: the parsed contacts are shown first, the chosen ones are created
 * five at a time after the user confirms, and every failure is listed without stopping the others.
 * The creations mark nothing stale one by one; `onFinished` reads what they changed once, at the end.
 */
export function useContactImport(userId: string | null, onFinished: () => void | Promise<void>) {
  const adapter = useAdapter();
  const input = useRef<HTMLInputElement | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [failures, setFailures] = useState<ImportFailure[]>([]);

  const onFile = async (file: File | undefined) => {
    if (input.current) input.current.value = "";
    if (!file) return;
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch {
      void notify("读取文件失败");
      return;
    }
    const decoded = decodeImportedFile(bytes);
    if (decoded.error != null) {
      void notify(decoded.error);
      return;
    }
    const text = decoded.text;
    const vcard = isVCardFileName(file.name);
    const left: Skipped = [];
    const contacts = vcard ? parseVCard(text, left) : parseCsv(text, left);
    const skipped = skippedNotice(left, vcard);
    if (contacts.length === 0) {
      const none = "未解析到任何联系人。请检查文件格式（CSV / vCard）或确认表头包含「昵称」列。";
      void notify(skipped ? `${none}\n${skipped}` : none);
      return;
    }
    let existing = new Set<string>();
    if (userId) existing = await existingNicknames(adapter, userId).catch(() => new Set<string>());
    setFailures([]);
    setPreview({ fileName: file.name, contacts, existing, chosen: contacts.map(() => true), skipped });
  };

  const run = async () => {
    if (!preview || !userId) return;
    const list = preview.contacts.filter((_, i) => preview.chosen[i]);
    const n = list.length;
    if (n === 0) return;
    if (!(await ask(`将导入 ${n} 个联系人，是否继续？`))) return;
    setPreview(null);
    let ok = 0;
    let next = 0;
    const failed: ImportFailure[] = [];
    setProgress({ done: 0, total: n });
    // Thousands of answers arrive quickly: draw the count at most once a frame.
    let frame = 0;
    const show = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setProgress({ done: ok, total: n });
      });
    };
    const lane = async () => {
      while (next < n) {
        const c = list[next++];
        try {
          await adapter.contacts.create(createInput(userId, c));
          ok++;
          show();
        } catch (e) {
          const error = errorText(e);
          failed.push({ nickname: c.nickname, error });
          console.error(`[import] ${c.nickname}: ${error}`);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(LANES, n) }, lane));
    if (frame) cancelAnimationFrame(frame);
    // The closing notice comes over the finished page: the button free again, the failures listed
    // and the list (with its count) read afresh.
    setProgress(null);
    setFailures(failed);
    try {
      await onFinished();
    } catch (e) {
      console.error("[import] reloading the list failed:", e);
    }
    await notify(failed.length > 0 ? `导入完成：成功 ${ok} / 失败 ${failed.length}。请检查控制台日志。` : `导入完成：成功 ${n} 个联系人。`);
  };

  const choose = (i: number, chosen: boolean) => {
    if (!preview) return;
    const next = preview.chosen.slice();
    next[i] = chosen;
    setPreview({ ...preview, chosen: next });
  };

  return {
    /** The hidden file field the import button opens. */
    input,
    /** Whether the chosen contacts can be imported: they need the user they belong to. */
    ready: !!userId,
    preview,
    progress,
    failures,
    onFile,
    run,
    choose,
    cancel: () => setPreview(null),
    dismissFailures: () => setFailures([]),
  };
}

export type ContactImport = ReturnType<typeof useContactImport>;
