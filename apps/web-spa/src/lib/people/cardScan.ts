// Rules of the card scanner and the rescan dialog, kept free of React and the DOM for the unit tests.
import type { OcrResult } from "../adapter/types";

export const MAX_OCR_SIZE = 10 * 1024 * 1024;
export const DOWNSAMPLE_SIZE = 2 * 1024 * 1024;
export const DOWNSAMPLE_MAX_W = 1600;
export const DOWNSAMPLE_QUALITY = 0.85;
export const TOO_LARGE_TEXT = "图片过大，请压缩到 10MB 以下";
export const ACCEPTED_TYPES = "image/png,image/jpeg,image/webp,image/gif";

export type CardField = "name" | "company" | "title" | "email" | "phone" | "address";
export const FIELD_ORDER: readonly CardField[] = ["name", "company", "title", "email", "phone", "address"];
export const FIELD_LABELS: Record<CardField, string> = {
  name: "姓名",
  company: "公司",
  title: "职位",
  email: "邮箱",
  phone: "电话",
  address: "地址",
};

export interface ScannedFields {
  name?: string | null;
  company?: string | null;
  title?: string | null;
  email?: string | null;
  address?: string | null;
  phone: string[];
}

/** Fields as they may arrive: any member missing or null. */
export type LooseFields = Omit<Partial<ScannedFields>, "phone"> & { phone?: string[] | null };

/** What the scanner reads of a recognised card; its fields are read leniently. */
export type ScanResult = Pick<OcrResult, "raw_text" | "avg_confidence" | "langs_actual"> & { fields: LooseFields };

export function isFieldEmpty(fields: LooseFields, f: CardField): boolean {
  if (f === "phone") return !Array.isArray(fields.phone) || fields.phone.length === 0;
  const v = fields[f];
  return v == null || v === "";
}

export function nonEmptyFields(fields: LooseFields): CardField[] {
  return FIELD_ORDER.filter((f) => !isFieldEmpty(fields, f));
}

/** A field as shown and as written into a form: phone numbers joined with " / ". */
export function fieldText(fields: LooseFields, f: CardField): string {
  if (f === "phone") return (fields.phone ?? []).join(" / ");
  return fields[f] ?? "";
}

export function confidenceText(r: Pick<ScanResult, "avg_confidence" | "langs_actual">): string {
  const pct = Math.round((r.avg_confidence ?? 0) * 100);
  const langs = Array.isArray(r.langs_actual) && r.langs_actual.length > 0 ? " · " + r.langs_actual.join("+") : "";
  return `置信度 ${pct}%${langs}`;
}

/** What "应用到表单" hands over: the five texts as the result has them and the phone list. */
export function scannedFrom(r: ScanResult): ScannedFields {
  const f = r.fields ?? {};
  return {
    name: f.name,
    company: f.company,
    title: f.title,
    email: f.email,
    address: f.address,
    phone: Array.isArray(f.phone) ? f.phone : [],
  };
}

/** The bare Base64 text of a data URL: everything up to and including its first comma removed. */
export function base64Of(dataUrl: string): string {
  const i = dataUrl.indexOf(",");
  return i < 0 ? dataUrl : dataUrl.slice(i + 1);
}

/** The size a wide photo is drawn at; null when it is kept as it is. */
export function downsampledSize(width: number, height: number): { width: number; height: number } | null {
  if (width <= DOWNSAMPLE_MAX_W) return null;
  return { width: DOWNSAMPLE_MAX_W, height: Math.round((height * DOWNSAMPLE_MAX_W) / width) };
}

/**
 * Writes every non-empty scanned field over the form field of the same name (the phone list as
 * one text); `only` limits it to the given fields. Empty fields leave the form as it was.
 */
export function applyToForm<T extends object>(form: T, fields: LooseFields, only?: readonly CardField[]): T {
  const next: Record<string, unknown> = { ...(form as Record<string, unknown>) };
  for (const f of only ?? FIELD_ORDER) {
    if (!isFieldEmpty(fields, f)) next[f] = fieldText(fields, f);
  }
  return next as T;
}
