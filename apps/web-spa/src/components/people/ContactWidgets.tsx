import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Popover } from "../Popover";
import { useContactWrites } from "../../hooks/usePeople";
import type { Contact } from "../../lib/adapter";
import { IMPORTANCE_OPTIONS, importanceMeta } from "../../lib/people/contactImportance";
import { cadenceLabel, countdownPill, defaultCadenceDays, effectiveCadenceDays } from "../../lib/people/keepInTouch";
import { avatarBg } from "../../lib/people/contactColor";
import { errorText } from "../../lib/errorText";
import { composing } from "../../lib/picker";

const stop = (e: MouseEvent) => {
  e.preventDefault();
  e.stopPropagation();
};

export function ReminderCountdown(props: {
  lastInteractionIso: string | null | undefined;
  importance: string | null | undefined;
  overrideDays?: number | null;
  size?: "sm" | "md";
}) {
  const pill = countdownPill(props.lastInteractionIso, props.importance, props.overrideDays);
  if (!pill) return null;
  return (
    <span
      className={`countdown countdown--${props.size ?? "sm"}`}
      title={pill.title}
      style={{ color: pill.fg, background: pill.bg, borderColor: pill.fg }}
    >
      {pill.text}
    </span>
  );
}

export function ImportancePicker({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  const meta = importanceMeta(value);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="badge-button"
        title="切换重要度"
        onClick={(e) => {
          stop(e);
          setOpen((o) => !o);
        }}
        style={{
          color: meta.color,
          background: meta.color + (open ? "28" : "14"),
          border: `1px solid ${open ? meta.color : "transparent"}`,
        }}
      >
        {meta.icon} {meta.label}
      </button>
      <Popover anchor={anchor} open={open} align="bottom-end" onClose={() => setOpen(false)}>
        <div className="menu" role="menu">
          {IMPORTANCE_OPTIONS.map((o) => {
            const current = o.value === value;
            return (
              <button
                key={o.value}
                type="button"
                role="menuitem"
                className="menu__item"
                style={current ? { fontWeight: 700, color: o.color, background: o.color + "14" } : undefined}
                onClick={(e) => {
                  stop(e);
                  setOpen(false);
                  onChange(o.value);
                }}
              >
                {o.icon} {o.label}
                {current ? " ✓" : null}
              </button>
            );
          })}
        </div>
      </Popover>
    </>
  );
}

const PRESETS = [7, 14, 30, 60, 90, 180];

export function CadencePicker(props: { importance: string; value?: number | null; onChange: (days: number | null) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  const effective = effectiveCadenceDays(props.importance, props.value);
  const overridden = typeof props.value === "number" && props.value > 0;
  const fallback = defaultCadenceDays(props.importance);
  const text = effective == null ? "不提醒" : (overridden ? "自定义 · " : "默认 · ") + cadenceLabel(effective);
  const pick = (days: number | null) => {
    setOpen(false);
    props.onChange(days);
  };
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="badge-button"
        title="调整保持联系周期"
        onClick={(e) => {
          stop(e);
          setOpen((o) => !o);
        }}
        style={
          overridden
            ? { background: "#dbeafe", color: "#1d4ed8", border: "1px solid #93c5fd" }
            : { background: "#f3f4f6", color: "#4b5563", border: "1px solid transparent" }
        }
      >
        🔁 {text}
      </button>
      <Popover anchor={anchor} open={open} align="bottom-end" onClose={() => setOpen(false)}>
        <div className="menu" role="menu">
          <div className="menu__heading">预设</div>
          {PRESETS.map((d) => (
            <button key={d} type="button" role="menuitem" className="menu__item" onClick={() => pick(d)}>
              {cadenceLabel(d)}
              {props.value === d ? " ✓" : null}
            </button>
          ))}
          <hr className="menu__divider" />
          <button type="button" role="menuitem" className="menu__item" onClick={() => pick(null)}>
            {fallback == null ? "不提醒" : `使用默认（${cadenceLabel(fallback)}）`}
            {!overridden ? " ✓" : null}
          </button>
        </div>
      </Popover>
    </>
  );
}

/** The round initial avatar; a stored image is drawn over it where the media screens provide one. */
export function InitialAvatar({ name, size }: { name: string; size: number }) {
  return (
    <span
      className="initial-avatar"
      aria-hidden="true"
      style={{ width: size, height: size, fontSize: size * 0.42, background: avatarBg(name) }}
    >
      {(name.trim()[0] ?? "?").toUpperCase()}
    </span>
  );
}

type BadgeContact =
  string | { nickname?: string | null; name?: string | null; id?: string; avatar_storage_key?: string | null } | null | undefined;

export function ContactBadge({ contact, compact = false }: { contact: BadgeContact; compact?: boolean; avatarUrl?: string }) {
  const name = typeof contact === "string" ? contact.trim() : contact ? (contact.nickname ?? contact.name ?? "").trim() : "";
  if (!name) return null;
  return (
    <span className={`contact-badge${compact ? " contact-badge--compact" : ""}`}>
      <InitialAvatar name={name} size={compact ? 18 : 22} />
      <span className="contact-badge__name">{name}</span>
    </span>
  );
}

export function QuickCreateContact(props: { onCreated: (c: Contact) => void; initialNickname?: string; defaultOpen?: boolean }) {
  const writes = useContactWrites();
  const [open, setOpen] = useState(props.defaultOpen ?? false);
  const [nickname, setNickname] = useState(props.initialNickname ?? "");
  const [name, setName] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const reset = () => {
    setOpen(false);
    setNickname("");
    setName("");
    setError(null);
  };
  if (!open) {
    return (
      <button
        type="button"
        className="btn btn--small btn--block"
        onClick={() => {
          // The name typed in the search box above is the likely nickname.
          setNickname((props.initialNickname ?? "").trim());
          setOpen(true);
        }}
      >
        + 新建联系人
      </button>
    );
  }
  const save = async () => {
    if (!nickname.trim()) return;
    setSaving(true);
    setError(null);
    try {
      const c = await writes.create({ nickname: nickname.trim(), name: name.trim() || null });
      props.onCreated(c);
      reset();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };
  // Enter saves; it never reaches a form the quick form sits in.
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || composing(e)) return;
    e.preventDefault();
    void save();
  };
  return (
    <div className="quick-create">
      <input
        className="input"
        autoFocus
        placeholder="昵称 *"
        value={nickname}
        disabled={saving}
        onChange={(e) => setNickname(e.target.value)}
        onKeyDown={onKey}
      />
      <input
        className="input"
        placeholder="姓名（可选）"
        value={name}
        disabled={saving}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={onKey}
      />
      {error != null ? <div className="form-error">保存失败: {error}</div> : null}
      <div className="form-buttons">
        <button type="button" className="btn" onClick={reset}>
          取消
        </button>
        <button type="button" className="btn btn--primary" disabled={saving || !nickname.trim()} onClick={save}>
          {saving ? "保存中…" : "保存"}
        </button>
      </div>
    </div>
  );
}
