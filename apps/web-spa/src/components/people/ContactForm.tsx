import { useState, type FormEvent, type ReactNode } from "react";
import { Link } from "react-router-dom";
import { TagPicker } from "./TagPicker";
import { DEFAULT_IMPORTANCE, IMPORTANCE_OPTIONS } from "../../lib/people/contactImportance";
import { editPayload } from "../../lib/editPayload";
import type { Contact } from "../../lib/adapter";

export interface ContactFormValues {
  nickname: string;
  name: string;
  company: string;
  title: string;
  address: string;
  email: string;
  phone: string;
  wechat: string;
  importance: string;
  tagIds: string[];
}

export const emptyContactForm: ContactFormValues = {
  nickname: "",
  name: "",
  company: "",
  title: "",
  address: "",
  email: "",
  phone: "",
  wechat: "",
  importance: DEFAULT_IMPORTANCE,
  tagIds: [],
};

/** The fields a new contact is created with: every text trimmed, empty ones and an empty tag list as null. */
export function contactFormInput(v: ContactFormValues) {
  const t = (s: string) => s.trim() || null;
  return {
    nickname: v.nickname.trim(),
    name: t(v.name),
    company: t(v.company),
    title: t(v.title),
    address: t(v.address),
    email: t(v.email),
    phone: t(v.phone),
    wechat: t(v.wechat),
    importance: v.importance,
    tag_ids: v.tagIds.length > 0 ? v.tagIds : null,
  };
}

/**
 * The fields an edit sends, of those changed since the form opened with `opened`: an emptied text as
 * null, which empties it, and the tags as the chosen list, so removing every tag sends [] and removes
 * them. The cadence is not on the form and is not sent.
 */
export function contactEditInput(v: ContactFormValues, opened: ContactFormValues, stored: Contact | null | undefined) {
  const input = (f: ContactFormValues) => ({ ...contactFormInput(f), tag_ids: f.tagIds });
  return editPayload(input(v), input(opened), stored);
}

const FIELDS: Array<[keyof ContactFormValues, string, string, string]> = [
  ["name", "姓名", "真实姓名", "text"],
  ["company", "公司", "所在公司", "text"],
  ["title", "职位", "", "text"],
  ["address", "地址", "", "text"],
  ["email", "邮箱", "", "email"],
  ["phone", "电话", "", "tel"],
  ["wechat", "微信", "", "text"],
];

/** Lets a screen change the form's values from outside its fields (a scanned card). */
export type ContactFormUpdate = (change: (v: ContactFormValues) => ContactFormValues) => void;

export function ContactForm(props: {
  initial: ContactFormValues;
  placeholders: boolean;
  error: string | null;
  onSubmit: (v: ContactFormValues) => Promise<void>;
  /** Shown at the head of the form, before every field. */
  above?: (update: ContactFormUpdate) => ReactNode;
  /** Shown under the heading of the basic information. */
  basicExtra?: (update: ContactFormUpdate) => ReactNode;
}) {
  const [v, setV] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  const set = (k: keyof ContactFormValues, value: string) => setV((old) => ({ ...old, [k]: value }));
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!v.nickname.trim() || saving) return;
    setSaving(true);
    try {
      await props.onSubmit(v);
    } finally {
      setSaving(false);
    }
  };
  return (
    <form className="contact-form" onSubmit={submit}>
      {props.above?.(setV)}
      {props.error != null ? (
        <div className="banner banner--error" role="alert">
          <strong>保存失败</strong>
          <div>{props.error}</div>
        </div>
      ) : null}
      <section className="panel form-section">
        <h2 className="section-title">基本信息</h2>
        {props.basicExtra?.(setV)}
        <label className="field">
          <span>昵称 *</span>
          <input
            className="input"
            required
            autoFocus
            placeholder={props.placeholders ? "给他/她起个昵称" : undefined}
            value={v.nickname}
            onChange={(e) => set("nickname", e.target.value)}
          />
        </label>
        {FIELDS.map(([key, label, placeholder, type]) => (
          <label className="field" key={key}>
            <span>{label}</span>
            <input
              className="input"
              type={type}
              placeholder={props.placeholders && placeholder ? placeholder : undefined}
              value={v[key] as string}
              onChange={(e) => set(key, e.target.value)}
            />
          </label>
        ))}
        <fieldset className="field">
          <legend>重要性</legend>
          <div className="segmented">
            {IMPORTANCE_OPTIONS.map((o) => (
              <label key={o.value} className={`segmented__item${v.importance === o.value ? " is-active" : ""}`}>
                <input
                  type="radio"
                  name="importance"
                  value={o.value}
                  checked={v.importance === o.value}
                  onChange={() => set("importance", o.value)}
                />
                {o.label}
              </label>
            ))}
          </div>
        </fieldset>
      </section>
      <section className="panel form-section">
        <h2 className="section-title">标签</h2>
        <TagPicker selectedIds={v.tagIds} onChange={(tagIds) => setV((old) => ({ ...old, tagIds }))} />
      </section>
      <div className="form-buttons">
        <Link className="btn" to="/contacts">
          取消
        </Link>
        <button type="submit" className="btn btn--primary" disabled={saving || !v.nickname.trim()}>
          {saving ? "保存中…" : "保存"}
        </button>
      </div>
    </form>
  );
}
