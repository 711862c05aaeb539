import { formatDateTime } from "./dates";

/** What a reminder event from the back end carries that a toast needs. */
export interface FiredReminder {
  id?: unknown;
  kind?: unknown;
  event_id?: unknown;
  contact_nickname?: unknown;
  trigger_at?: unknown;
}

/** The part of the reminded event a toast names. */
export interface RemindedEvent {
  title?: unknown;
  start_at?: unknown;
}

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

/**
 * The toast's title and body, as the desktop notification words them: the kind of reminder, then
 * what it reminds of (the event's title and local start, else the contact).
 */
export function reminderToastText(r: FiredReminder, event: RemindedEvent | null): { title: string; body: string | null } {
  const title = r.kind === "cadence" ? "周期提醒" : "定时提醒";
  const eventTitle = event ? text(event.title) : null;
  if (eventTitle) {
    const start = formatDateTime(event?.start_at);
    return { title, body: start ? `${eventTitle} · ${start}` : eventTitle };
  }
  return { title, body: text(r.contact_nickname) };
}
