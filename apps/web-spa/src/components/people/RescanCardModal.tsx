import { useState } from "react";
import { CardScanner } from "./CardScanner";
import { FIELD_LABELS, fieldText, nonEmptyFields, type CardField, type ScannedFields } from "../../lib/people/cardScan";
import { errorText } from "../../lib/errorText";
import type { ImageTools } from "../../lib/people/cardImage";
import type { Contact, Lenient } from "../../lib/adapter";
import "./cardScanner.css";

export interface RescanConfirm {
  picked: Partial<Record<CardField, true>>;
  scanned: ScannedFields;
}

function storedText(contact: Lenient<Pick<Contact, CardField>>, f: CardField): string {
  const v = contact[f];
  return v == null ? "" : String(v);
}

/** Scans a card again for a stored contact and lets the user tick which fields the card overwrites. */
export function RescanCardModal({
  contact,
  onClose,
  onConfirm,
  scannerProps,
}: {
  contact: Lenient<Pick<Contact, CardField | "nickname">>;
  onClose: () => void;
  onConfirm: (c: RescanConfirm) => Promise<unknown>;
  /** Test seams of the embedded scanner. */
  scannerProps?: { tools?: ImageTools; recognize?: (image_base64: string) => Promise<unknown> };
}) {
  const [scanned, setScanned] = useState<ScannedFields | null>(null);
  const [ticks, setTicks] = useState<Partial<Record<CardField, boolean>>>({});
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A new key gives "重拍" an empty scanner.
  const [scanRound, setScanRound] = useState(0);

  const shown = scanned ? nonEmptyFields(scanned) : [];
  const ticked = shown.filter((f) => ticks[f]);

  const onApply = (fields: ScannedFields) => {
    setScanned(fields);
    setTicks(Object.fromEntries(nonEmptyFields(fields).map((f) => [f, true])));
    setError(null);
  };
  const rescan = () => {
    setScanned(null);
    setTicks({});
    setError(null);
    setScanRound((n) => n + 1);
  };
  const confirm = async () => {
    if (!scanned) return;
    if (ticked.length === 0) {
      setError("请至少选择一个字段");
      return;
    }
    const picked: Partial<Record<CardField, true>> = {};
    for (const f of ticked) picked[f] = true;
    setSubmitting(true);
    setError(null);
    try {
      await onConfirm({ picked, scanned });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className="overlay-backdrop" onClick={() => (submitting ? undefined : onClose())}>
      <div
        className="overlay-dialog rescan-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="重新拍名片"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="overlay-dialog__header">
          <h2>重新拍名片</h2>
        </div>
        <p className="muted small">将覆盖「{String(contact.nickname ?? "")}」的部分字段。仅勾选的字段会被更新。</p>
        {scanned ? (
          <div className="rescan-confirm">
            <p>已识别 {shown.length} 个字段，勾选要覆盖的项目：</p>
            {shown.map((f) => {
              const current = storedText(contact, f);
              return (
                <label key={f} className="rescan-row">
                  <input
                    type="checkbox"
                    checked={ticks[f] === true}
                    disabled={submitting}
                    onChange={(e) => setTicks((t) => ({ ...t, [f]: e.target.checked }))}
                  />
                  <span className="rescan-row__label">{FIELD_LABELS[f]}</span>
                  <span className="rescan-row__values">
                    <span className="muted">当前：{current === "" ? "（空）" : current}</span>
                    <span>新值：{fieldText(scanned, f)}</span>
                  </span>
                </label>
              );
            })}
          </div>
        ) : (
          <CardScanner key={scanRound} onApply={onApply} disabled={submitting} {...scannerProps} />
        )}
        {error ? (
          <div className="card-scanner__error" role="alert">
            {error}
          </div>
        ) : null}
        <div className="rescan-buttons">
          {scanned ? (
            <button type="button" disabled={submitting} onClick={rescan}>
              重拍
            </button>
          ) : null}
          <button type="button" disabled={submitting} onClick={onClose}>
            取消
          </button>
          {scanned ? (
            <button type="button" disabled={submitting || ticked.length === 0} onClick={() => void confirm()}>
              {submitting ? "保存中…" : "确认更新"}
            </button>
          ) : null}
        </div>
      </div>
    </div>
  );
}

export default RescanCardModal;
