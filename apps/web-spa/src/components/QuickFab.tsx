import { useState } from "react";
import { beginVoice, endVoice, recognizeSpeech, speechRecognitionAvailable } from "../lib/voice";

/** The floating button: dictate a phrase, then open quick capture with the transcript. */
export function QuickFab({ onOpen }: { onOpen: (initialText: string) => void }) {
  const [busy, setBusy] = useState(false);
  const [listening, setListening] = useState(false);

  const start = () => {
    if (!speechRecognitionAvailable()) {
      onOpen("");
      return;
    }
    // One recording at a time across the application.
    if (!beginVoice()) return;
    setBusy(true);
    setListening(true);
    recognizeSpeech("zh-CN")
      .promise.then(
        (transcript) => onOpen(transcript),
        () => onOpen(""),
      )
      .finally(() => {
        setBusy(false);
        setListening(false);
        endVoice();
      });
  };

  return (
    <button type="button" className="fab-quick" aria-label="语音快速记录" disabled={busy} onClick={start}>
      {listening ? "🎙️" : "⚡"}
    </button>
  );
}
