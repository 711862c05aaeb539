export interface ToastItem {
  id: string;
  title: string;
  body: string | null;
  trigger_at: string;
}

export function ReminderToasts({ toasts, onDismiss }: { toasts: ToastItem[]; onDismiss: (id: string) => void }) {
  if (toasts.length === 0) return null;
  return (
    <div className="toasts" role="region" aria-label="提醒">
      {toasts.map((t) => (
        <div key={t.id} className="toast" role="status">
          <div className="toast__text">
            <strong>{t.title}</strong>
            {t.body ? <div>{t.body}</div> : null}
          </div>
          <button type="button" className="icon-button" aria-label="关闭" onClick={() => onDismiss(t.id)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
