import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { QuickCreateContact } from "./people/ContactWidgets";
import { useQuickFiling } from "../hooks/useQuickFiling";
import {
  QUICK_KINDS,
  USER_NOT_READY,
  contactOption,
  fromLocalInput,
  toLocalInput,
  type ContactLite,
  type ParsedQuick,
  type QuickKind,
} from "../lib/quickCapture";
import { beginVoice, endVoice, recognizeSpeech, speechRecognitionAvailable, type VoiceHandle } from "../lib/voice";
import { OverlayDialog } from "./OverlayDialog";
import { PickerEmptyState } from "./PickerEmptyState";
import { SearchablePicker } from "./SearchablePicker";
import { errorText } from "../lib/errorText";
import { useDebounced } from "../hooks/useDebounced";
import { composing } from "../lib/picker";
import { DateTimeField } from "./DateTimeField";
import { Select } from "./Select";

const PROPOSAL_DELAY_MS = 250;
const CLOSE_AFTER_FILING_MS = 400;

/** The quick-capture dialog: one phrase, the parser's proposal, corrections, and filing with Enter. */
export function QuickCapture({ initialText, onClose }: { initialText: string; onClose: () => void }) {
  const { ready, contacts, addContact, propose, file: fileEntry } = useQuickFiling();

  const [text, setText] = useState(initialText);
  const [proposal, setProposal] = useState<ParsedQuick | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState(false);
  const [filing, setFiling] = useState(false);
  const [chosenTime, setChosenTime] = useState<string | null>(null);
  const [chosenContact, setChosenContact] = useState<string | null>(null);
  const [chosenKind, setChosenKind] = useState<QuickKind | null>(null);
  const [listening, setListening] = useState(false);
  // Read inside the proposal's answer, which may arrive after a pick: a ref sees the pick at once.
  const manualContact = useRef(false);
  // One filing per dialog: a second Enter or click while one runs, or after it succeeded, does nothing.
  const fileState = useRef<"idle" | "running" | "done">("idle");
  const textArea = useRef<HTMLTextAreaElement | null>(null);
  const voice = useRef<VoiceHandle | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const voiceAvailable = useMemo(speechRecognitionAvailable, []);

  useEffect(() => {
    const id = requestAnimationFrame(() => textArea.current?.focus());
    return () => cancelAnimationFrame(id);
  }, []);

  useEffect(
    () => () => {
      if (closeTimer.current) clearTimeout(closeTimer.current);
      voice.current?.stop();
    },
    [],
  );

  // The proposal is asked for once typing pauses; an answer for a text since changed is dropped.
  const trimmed = text.trim();
  const settled = useDebounced(trimmed, PROPOSAL_DELAY_MS);
  useEffect(() => {
    if (trimmed === "") {
      setProposal(null);
      setError(null);
      manualContact.current = false;
      return;
    }
    if (!ready || settled !== trimmed) return;
    let current = true;
    propose(trimmed).then(
      (p) => {
        if (!current) return;
        setProposal(p);
        setChosenKind(p.kind);
        setChosenTime(p.due ?? null);
        if (!manualContact.current) setChosenContact(p.contact_id ?? null);
        setError(null);
      },
      (e: unknown) => {
        if (!current) return;
        setProposal(null);
        setChosenKind(null);
        setError(errorText(e));
      },
    );
    return () => {
      current = false;
    };
  }, [trimmed, settled, propose, ready]);

  const file = useCallback(async () => {
    const trimmed = text.trim();
    if (trimmed === "") return;
    if (!ready) {
      setError(USER_NOT_READY);
      return;
    }
    if (fileState.current !== "idle") return;
    fileState.current = "running";
    setFiling(true);
    try {
      // Before the first proposal the answer supplies time and contact; after it, the dialog's
      // choices stand, so a time or contact the user cleared is filed as none.
      const answer: ParsedQuick = proposal ?? (await propose(trimmed));
      const fresh = proposal == null;
      await fileEntry({
        kind: chosenKind ?? answer.kind,
        summary: answer.summary || trimmed,
        text,
        time: fresh ? (chosenTime ?? answer.due ?? null) : chosenTime,
        contact: fresh ? (chosenContact ?? answer.contact_id ?? null) : chosenContact,
      });
      fileState.current = "done";
      setSubmitted(true);
      closeTimer.current = setTimeout(onClose, CLOSE_AFTER_FILING_MS);
    } catch (e) {
      fileState.current = "idle";
      setError(errorText(e));
    } finally {
      setFiling(false);
    }
  }, [chosenContact, chosenKind, chosenTime, fileEntry, onClose, propose, proposal, ready, text]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    // This Enter confirms an input method's composition, not the phrase.
    if (composing(e)) return;
    e.preventDefault();
    void file();
  };

  const toggleVoice = () => {
    if (voice.current) {
      voice.current.stop();
      return;
    }
    if (!beginVoice()) return;
    setListening(true);
    const handle = recognizeSpeech("zh-CN");
    voice.current = handle;
    handle.promise
      .then(
        (transcript) => {
          setText(transcript);
          textArea.current?.focus();
        },
        (e: unknown) => setError(errorText(e)),
      )
      .finally(() => {
        voice.current = null;
        setListening(false);
        endVoice();
      });
  };

  const options = useMemo(() => contacts.map(contactOption), [contacts]);
  const percent = proposal ? Math.round(proposal.confidence * 100) : 0;
  // A note is filed with its text alone: the dialog shows no time or contact it would drop.
  const onlyText = (chosenKind ?? proposal?.kind) === "note";

  return (
    <OverlayDialog title="快速记录" heading="⚡ 快速记录" onClose={onClose} dataAttributes={{ "data-initial-text": initialText }}>
      <div className="quick-capture">
        <div className="quick-capture__input">
          <textarea
            ref={textArea}
            rows={2}
            value={text}
            placeholder="例：明天下午 3 点和张三开会，提醒我准备议程"
            aria-label="快速记录内容"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {voiceAvailable ? (
            <button
              type="button"
              className="icon-button quick-capture__mic"
              aria-label={listening ? "正在聆听（点此停止）" : "语音输入"}
              title={listening ? "点此停止录音" : "语音输入"}
              onClick={toggleVoice}
            >
              {listening ? "🛑" : "🎤"}
            </button>
          ) : null}
        </div>
        {listening ? <p className="muted small">正在聆听… 请说话（需授权麦克风）</p> : null}
        {error ? (
          <p className="quick-capture__error" role="alert">
            {error}
          </p>
        ) : null}
        {proposal ? (
          <div className="quick-capture__proposal">
            <div className="quick-capture__row">
              <label>
                类型{" "}
                <Select
                  label="类型"
                  value={chosenKind ?? proposal.kind}
                  onChange={(v) => setChosenKind(v as QuickKind)}
                  options={QUICK_KINDS.map((k) => ({ value: k.kind, label: `${k.icon} ${k.label}` }))}
                />
              </label>
              <span className="muted small quick-capture__confidence">置信度 {percent}%</span>
            </div>
            <div className="quick-capture__row" hidden={onlyText}>
              <label>
                时间 <DateTimeField value={toLocalInput(chosenTime)} onChange={(v) => setChosenTime(fromLocalInput(v))} />
              </label>
              {chosenTime ? (
                <button type="button" className="icon-button" aria-label="清除时间" onClick={() => setChosenTime(null)}>
                  ✕
                </button>
              ) : null}
            </div>
            <div className="quick-capture__row" hidden={onlyText}>
              <span>对象</span>
              <SearchablePicker
                value={chosenContact ?? ""}
                onChange={(id) => {
                  setChosenContact(id === "" ? null : id);
                  manualContact.current = id !== "";
                }}
                options={options}
                placeholder="搜索或选择联系人…"
                emptyText="没有匹配的联系人"
                emptyState={<PickerEmptyState kind="contact" />}
                footer={(close, query) => (
                  <QuickCreateContact
                    initialNickname={query}
                    onCreated={(c) => {
                      const made = c as ContactLite;
                      addContact(made);
                      setChosenContact(made.id);
                      manualContact.current = true;
                      close();
                    }}
                  />
                )}
              />
            </div>
            <div className="quick-capture__row">
              <span>摘要</span> <span className="quick-capture__summary">{proposal.summary}</span>
            </div>
          </div>
        ) : null}
        {submitted ? <p className="quick-capture__done">已记录 ✓</p> : null}
        <div className="quick-capture__actions">
          <button type="button" className="btn" onClick={onClose}>
            取消
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={text.trim() === "" || filing || submitted}
            onClick={() => void file()}
          >
            记录
          </button>
        </div>
      </div>
    </OverlayDialog>
  );
}
