import { afterEach, describe, expect, it, vi } from "vitest";
import { beginVoice, endVoice, recognizeSpeech, speechRecognitionAvailable, type SpeechRecognizer } from "./voice";

class FakeRecognizer implements SpeechRecognizer {
  static last: FakeRecognizer | null = null;
  lang = "";
  interimResults = true;
  maxAlternatives = 5;
  onresult: SpeechRecognizer["onresult"] = null;
  onerror: SpeechRecognizer["onerror"] = null;
  onend: SpeechRecognizer["onend"] = null;
  started = false;
  constructor() {
    FakeRecognizer.last = this;
  }
  start() {
    this.started = true;
  }
  stop() {
    this.onend?.();
  }
  say(...parts: Array<[string, boolean]>) {
    const results = parts.map(([t, isFinal]) => Object.assign([{ transcript: t }], { isFinal }));
    this.onresult?.({ resultIndex: 0, results });
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  endVoice();
});

describe("voice layer", () => {
  it("knows when the web view has no recognizer", async () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    vi.stubGlobal("webkitSpeechRecognition", undefined);
    expect(speechRecognitionAvailable()).toBe(false);
    await expect(recognizeSpeech().promise).rejects.toThrow("当前环境不支持语音识别");
  });

  it("asks for Chinese final results with one alternative and joins the final transcripts", async () => {
    vi.stubGlobal("webkitSpeechRecognition", FakeRecognizer);
    expect(speechRecognitionAvailable()).toBe(true);
    const h = recognizeSpeech();
    const rec = FakeRecognizer.last!;
    expect([rec.lang, rec.interimResults, rec.maxAlternatives, rec.started]).toEqual(["zh-CN", false, 1, true]);
    rec.say(["明天下午", true], ["三", false], ["开会", true]);
    h.stop();
    await expect(h.promise).resolves.toBe("明天下午开会");
  });

  it.each([
    ["an error", (r: FakeRecognizer) => (r.onerror?.({ error: "not-allowed" }), r.onend?.()), "语音识别失败：not-allowed"],
    ["an end without a result", (r: FakeRecognizer) => r.onend?.(), "未识别到语音"],
    ["only interim results", (r: FakeRecognizer) => (r.say(["嗯", false]), r.onend?.()), "未识别到语音"],
  ])("fails on %s", async (_name, act, message) => {
    vi.stubGlobal("SpeechRecognition", FakeRecognizer);
    const h = recognizeSpeech();
    act(FakeRecognizer.last!);
    await expect(h.promise).rejects.toThrow(message);
  });

  it("lets one recording run at a time", () => {
    expect(beginVoice()).toBe(true);
    expect(beginVoice()).toBe(false);
    endVoice();
    expect(beginVoice()).toBe(true);
  });
});
