/**
 * Voice input over the web view's own speech recognition. One recording runs at a time across the
 * whole user interface: callers take the mark with beginVoice and give it back with endVoice.
 */
import { errorText } from "./errorText";

interface RecognitionAlternative {
  transcript: string;
}
interface RecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  [index: number]: RecognitionAlternative;
}
interface RecognitionResultEvent {
  readonly resultIndex: number;
  readonly results: { readonly length: number; [index: number]: RecognitionResult };
}
interface RecognitionErrorEvent {
  readonly error: string;
}
/** The part of the Web Speech API's recognizer used here. */
export interface SpeechRecognizer {
  lang: string;
  interimResults: boolean;
  maxAlternatives: number;
  continuous?: boolean;
  onresult: ((e: RecognitionResultEvent) => void) | null;
  onerror: ((e: RecognitionErrorEvent) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
type RecognizerClass = new () => SpeechRecognizer;

function recognizerClass(): RecognizerClass | null {
  if (typeof window === "undefined") return null;
  const w = window as unknown as { SpeechRecognition?: RecognizerClass; webkitSpeechRecognition?: RecognizerClass };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

export function speechRecognitionAvailable(): boolean {
  return recognizerClass() != null;
}

let recording = false;

/** Takes the one recording mark; false while another recording runs. */
export function beginVoice(): boolean {
  if (recording) return false;
  recording = true;
  return true;
}

export function endVoice(): void {
  recording = false;
}

export interface VoiceHandle {
  promise: Promise<string>;
  stop(): void;
}

/**
 * Runs one recognition (final results only, one alternative). The promise resolves with the
 * transcript of all results, or fails with a message fit for the user.
 */
export function recognizeSpeech(lang = "zh-CN"): VoiceHandle {
  const Recognizer = recognizerClass();
  if (!Recognizer) return { promise: Promise.reject(new Error("当前环境不支持语音识别")), stop: () => undefined };

  let rec: SpeechRecognizer | null = null;
  const promise = new Promise<string>((resolve, reject) => {
    let transcript = "";
    let settled = false;
    const fail = (message: string) => {
      if (settled) return;
      settled = true;
      reject(new Error(message));
    };
    try {
      rec = new Recognizer();
      rec.lang = lang;
      rec.interimResults = false;
      rec.maxAlternatives = 1;
      rec.onresult = (e) => {
        for (let i = e.resultIndex; i < e.results.length; i++) {
          const r = e.results[i];
          if (r && r.isFinal && r.length > 0) transcript += r[0].transcript;
        }
      };
      rec.onerror = (e) => fail(`语音识别失败：${e.error}`);
      rec.onend = () => {
        if (settled) return;
        if (transcript.trim() === "") {
          fail("未识别到语音");
          return;
        }
        settled = true;
        resolve(transcript);
      };
      rec.start();
    } catch (e) {
      fail(`语音识别失败：${errorText(e)}`);
    }
  });
  return {
    promise,
    stop: () => {
      try {
        rec?.stop();
      } catch {
        // already stopped
      }
    },
  };
}
