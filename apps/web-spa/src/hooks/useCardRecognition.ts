import { useRef, useState } from "react";
import { extractCard } from "../lib/adapter";
import { browserImageTools, shrinkForUpload, type ImageTools } from "../lib/people/cardImage";
import { base64Of, type ScanResult } from "../lib/people/cardScan";
import { errorText } from "../lib/errorText";

export interface CardRecognitionOptions {
  /** How a picked photo is measured, shrunk and read; the browser's own unless given. */
  tools?: ImageTools;
  /** Reads the card from a photo's bare Base64 text; the shell's recogniser unless given. */
  recognize?: (image_base64: string) => Promise<unknown>;
}

/**
 * Has a picked card photo recognised: the photo is shrunk for sending and shown, then its answer
 * arrives. When a new photo is picked before an earlier one's answer arrives, only the newest
 * answer counts. The recogniser is the shell's own, not the adapter's: a scanner needs no provider.
 */
export function useCardRecognition({ tools = browserImageTools, recognize = extractCard }: CardRecognitionOptions = {}) {
  const [preview, setPreview] = useState<string | null>(null);
  const [result, setResult] = useState<ScanResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  const pick = async (file: File) => {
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

  return { preview, result, busy, error, pick };
}
