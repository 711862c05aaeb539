import { useRef, type ChangeEvent } from "react";
import { useCardRecognition } from "../../hooks/useCardRecognition";
import type { ImageTools } from "../../lib/people/cardImage";
import {
  ACCEPTED_TYPES,
  FIELD_LABELS,
  confidenceText,
  fieldText,
  nonEmptyFields,
  scannedFrom,
  type ScannedFields,
} from "../../lib/people/cardScan";
import "./cardScanner.css";

/** Picks or photographs a business card, has it recognised and offers the fields to the form. */
export function CardScanner({
  onApply,
  disabled = false,
  tools,
  recognize,
}: {
  onApply: (fields: ScannedFields) => void;
  disabled?: boolean;
  tools?: ImageTools;
  recognize?: (image_base64: string) => Promise<unknown>;
}) {
  const { preview, result, busy, error, pick } = useCardRecognition({ tools, recognize });
  const input = useRef<HTMLInputElement | null>(null);

  const onChange = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Cleared so that picking the same file again is a new pick.
    e.target.value = "";
    if (file) void pick(file);
  };

  const shown = result ? nonEmptyFields(result.fields ?? { phone: [] }) : [];

  return (
    <div className={"card-scanner" + (disabled ? " is-disabled" : "")} aria-disabled={disabled || undefined}>
      <div className="card-scanner__row">
        <button type="button" className="card-scanner__pick" disabled={disabled} onClick={() => input.current?.click()}>
          {preview ? "换一张" : "📷 扫名片"}
        </button>
        <input ref={input} type="file" accept={ACCEPTED_TYPES} capture="environment" hidden data-testid="card-file" onChange={onChange} />
        {preview ? <img className="card-scanner__thumb" src={preview} alt="名片" width={88} height={56} /> : null}
        {busy ? (
          <span className="card-scanner__busy" role="status">
            识别中…
          </span>
        ) : null}
        {result ? <span className="card-scanner__confidence">{confidenceText(result)}</span> : null}
      </div>
      {error ? (
        <div className="card-scanner__error" role="alert">
          {error}
        </div>
      ) : null}
      {result ? (
        <div className="card-scanner__result">
          <dl className="card-scanner__fields">
            {shown.map((f) => (
              <div key={f} className="card-scanner__field">
                <dt>{FIELD_LABELS[f]}</dt>
                <dd>{fieldText(result.fields, f)}</dd>
              </div>
            ))}
          </dl>
          <button type="button" disabled={disabled} onClick={() => onApply(scannedFrom(result))}>
            应用到表单
          </button>
          <details className="card-scanner__raw">
            <summary>查看原始文本</summary>
            <pre>{result.raw_text}</pre>
          </details>
        </div>
      ) : null}
    </div>
  );
}

export default CardScanner;
