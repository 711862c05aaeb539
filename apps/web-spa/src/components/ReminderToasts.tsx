import { useEffect, useRef, useState } from "react";

export interface ToastItem {
  id: string;
  title: string;
  body: string | null;
  trigger_at: string;
}

export const MAX_VISIBLE = 3;
export const AUTO_DISMISS_MS = 8000;
export const FADE_OUT_MS = 300;

function triggerText(v: string): string {
  const d = new Date(v);
  return Number.isNaN(d.getTime()) ? v : d.toLocaleString("zh-CN");
}

export function ReminderToastCard({ item, onDismiss }: { item: ToastItem; onDismiss: (id: string) => void }) {
  const [leaving, setLeaving] = useState(false);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  useEffect(() => {
    if (!leaving) {
      const t = setTimeout(() => setLeaving(true), AUTO_DISMISS_MS);
      return () => clearTimeout(t);
    }
    const t = setTimeout(() => dismissRef.current(item.id), FADE_OUT_MS);
    return () => clearTimeout(t);
  }, [leaving, item.id]);
  return (
    <div
      className={"toast" + (leaving ? " is-leaving" : "")}
      role="status"
      style={leaving ? { opacity: 0, transition: `opacity ${FADE_OUT_MS}ms` } : undefined}
    >
      <div className="toast__text">
        <strong>{item.title}</strong>
        {item.body ? <div>{item.body}</div> : null}
        <div className="small muted">{triggerText(item.trigger_at)}</div>
      </div>
      <button type="button" className="icon-button" aria-label="关闭提醒" onClick={() => setLeaving(true)}>
        ✕
      </button>
    </div>
  );
}

export function ReminderToastContainer({ reminders, onDismiss }: { reminders: ToastItem[]; onDismiss: (id: string) => void }) {
  if (reminders.length === 0) return null;
  const hidden = reminders.length - MAX_VISIBLE;
  return (
    <div className="toasts" role="region" aria-label="提醒">
      {reminders.slice(0, MAX_VISIBLE).map((t) => (
        <ReminderToastCard key={t.id} item={t} onDismiss={onDismiss} />
      ))}
      {hidden > 0 ? <div className="small muted">+{hidden} 更多</div> : null}
    </div>
  );
}
