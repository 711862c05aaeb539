import type { ContactImport } from "../../hooks/useContactImport";

const PREVIEW_ROWS = 200;

/** The contact list's import button, with the file field it opens. */
export function ContactImportButton({ imp }: { imp: ContactImport }) {
  const { input, progress, onFile } = imp;
  return (
    <>
      <button type="button" className="btn" disabled={progress != null} onClick={() => input.current?.click()}>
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
}

/** The parsed file to choose from before importing, and the failures of the last import. */
export function ContactImportPanel({ imp }: { imp: ContactImport }) {
  const { preview, failures, ready, run, choose, cancel, dismissFailures } = imp;
  const chosenCount = preview ? preview.chosen.filter(Boolean).length : 0;
  const dupCount = preview ? preview.contacts.filter((c) => preview.existing.has(c.nickname)).length : 0;
  return (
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
                  <input type="checkbox" checked={preview.chosen[i]} onChange={(e) => choose(i, e.target.checked)} />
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
            <button type="button" className="btn" onClick={cancel}>
              取消
            </button>
            <button type="button" className="btn btn--primary" disabled={chosenCount === 0 || !ready} onClick={run}>
              导入 {chosenCount} 个联系人
            </button>
          </div>
        </section>
      ) : null}
      {failures.length > 0 ? (
        <section className="panel import-failures" role="status" aria-label="导入失败">
          <div className="form-buttons">
            <strong>导入失败 {failures.length} 个</strong>
            <button type="button" className="link-button small" onClick={dismissFailures}>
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
}
