import { useRef, useState, type ChangeEvent } from "react";
import { extractCard } from "../lib/adapter";
import { browserImageTools, shrinkForUpload, type ImageTools } from "../lib/cardImage";
import {
  ACCEPTED_TYPES,
  FIELD_LABELS,
  base64Of,
  confidenceText,
  fieldText,
  nonEmptyFields,
  scannedFrom,
  type ScanResult,
  type ScannedFields,
} from "../lib/cardScan";
import { errorText } from "../lib/errorText";
import "./cardScanner.css";

/**
 * Picks or photographs a business card, has it recognised and offers the fields to the form.
 * When a new photo is picked before an earlier one's answer arrives, only the newest answer counts.
 */
export function CardScanner({
  onApply,
  disabled = false,
  tools = browserImageTools,
  recognize = extractCard,
}: {
  onApply: (fields: ScannedFields) => void;
  disabled?: boolean;
  tools?: ImageTools;
  recognize?: (image_base64: string) => Promise<unknown>;
}) {
  const [preview, setPreview] = useState<string | null>(null);
  const [result, setResult] = useState<ScanResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const latest = useRef(0);

  const onPick = async (file: File) => {
    const turn = ++latest.current;
    setError(null);
    setResult(null);
    let dataUrl: string;
    try {
      const toSend = await shrinkForUpload(file, tools);
      dataUrl = await tools.readDataUrl(toSend);
    } catch (e) {
      if (turn === latest.current) setError(errorText(e));
      return;
    }
    if (turn !== latest.current) return;
    setPreview(dataUrl);
    setBusy(true);
    try {
      const answer = (await recognize(base64Of(dataUrl))) as ScanResult;
      if (turn === latest.current) setResult(answer);
    } catch (e) {
      if (turn === latest.current) setError(errorText(e));
    } finally {
      if (turn === latest.current) setBusy(false);
    }
  };

  const onChange = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    // Cleared so that picking the same file again is a new pick.
    e.target.value = "";
    if (file) void onPick(file);
  };

  const shown = result ? nonEmptyFields(result.fields ?? { phone: [] }) : [];

  return (
    <div className={"card-scanner" + (disabled ? " is-disabled" : "")} aria-disabled={disabled || undefined}>
      <div className="card-scanner__row">
        <button type="button" className="card-scanner__pick" disabled={disabled} onClick={() => input.current?.click()}>
          {preview ? "换一张" : "📷 扫名片"}
        </button>
        <input
          ref={input}
          type="file"
          accept={ACCEPTED_TYPES}
          capture="environment"
          hidden
          data-testid="card-file"
          onChange={onChange}
        />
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
