import { useRef, useState } from "react";
import { useAdapter } from "../lib/adapter/context";
import type { Contact, LumaretAdapter } from "../lib/adapter";
import { isVCardFileName, parseCsv, parseVCard, skippedNotice, type ParsedContact, type Skipped } from "../lib/contactImport";
import { errorText } from "../lib/errorText";
import { ask, notify } from "../lib/dialogs";

const LANES = 5;
const PREVIEW_ROWS = 200;

interface Preview {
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
 */
export function useContactImport(userId: string | null, onFinished: () => void | Promise<void>) {
  const adapter = useAdapter();
  const input = useRef<HTMLInputElement | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [failures, setFailures] = useState<ImportFailure[]>([]);

  const onFile = async (file: File | undefined) => {
    if (input.current) input.current.value = "";
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch {
      void notify("读取文件失败");
      return;
    }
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
    await notify(
      failed.length > 0
        ? `导入完成：成功 ${ok} / 失败 ${failed.length}。请检查控制台日志。`
        : `导入完成：成功 ${n} 个联系人。`,
    );
  };

  const button = (
    <>
      <button
        type="button"
        className="btn"
        disabled={progress != null}
        onClick={() => input.current?.click()}
      >
        {progress ? `导入中… ${progress.done}/${progress.total}` : "导入 CSV / vCard"}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        data-testid="contact-import-file"
        accept=".csv,.vcf,.vcard,text/csv"
        onChange={(e) => void onFile(e.target.files?.[0])}
      />
    </>
  );

  const chosenCount = preview ? preview.chosen.filter(Boolean).length : 0;
  const dupCount = preview ? preview.contacts.filter((c) => preview.existing.has(c.nickname)).length : 0;
  const panel = (
    <>
      {preview ? (
        <section className="panel import-preview" aria-label="导入预览">
          <h2 className="section-title">
            导入预览 · {preview.fileName} · {preview.contacts.length} 个联系人
          </h2>
          {preview.skipped ? <p className="warning small">{preview.skipped}</p> : null}
          {dupCount > 0 ? <p className="warning small">其中 {dupCount} 个昵称已存在，导入会再建一个同名联系人。</p> : null}
          <ul className="import-preview__list">
            {preview.contacts.slice(0, PREVIEW_ROWS).map((c, i) => (
              <li key={i}>
                <label>
                  <input
                    type="checkbox"
                    checked={preview.chosen[i]}
                    onChange={(e) => {
                      const chosen = preview.chosen.slice();
                      chosen[i] = e.target.checked;
                      setPreview({ ...preview, chosen });
                    }}
                  />
                  <strong>{c.nickname}</strong>
                  {c.name ? <span className="muted"> {c.name}</span> : null}
                  {c.company ? <span className="muted"> · {c.company}</span> : null}
                  {c.email ? <span className="muted"> · {c.email}</span> : null}
                  {c.phone ? <span className="muted"> · {c.phone}</span> : null}
                  {preview.existing.has(c.nickname) ? <span className="badge badge--warn">已存在</span> : null}
                </label>
              </li>
            ))}
          </ul>
          {preview.contacts.length > PREVIEW_ROWS ? (
            <p className="muted small">还有 {preview.contacts.length - PREVIEW_ROWS} 个未列出，将一并导入。</p>
          ) : null}
          <div className="form-buttons">
            <button type="button" className="btn" onClick={() => setPreview(null)}>
              取消
            </button>
            <button type="button" className="btn btn--primary" disabled={chosenCount === 0 || !userId} onClick={run}>
              导入 {chosenCount} 个联系人
            </button>
          </div>
        </section>
      ) : null}
      {failures.length > 0 ? (
        <section className="panel import-failures" role="status" aria-label="导入失败">
          <div className="form-buttons">
            <strong>导入失败 {failures.length} 个</strong>
            <button type="button" className="link-button small" onClick={() => setFailures([])}>
              关闭
            </button>
          </div>
          <ul>
            {failures.map((f, i) => (
              <li key={i}>
                {f.nickname}: {f.error}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </>
  );
  return { button, panel };
}
