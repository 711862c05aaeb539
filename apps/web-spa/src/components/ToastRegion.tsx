import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useToasts } from "../appContext";
import { currentNotices, dismissNotice, noticeDurationMs, subscribeNotices, type Notice } from "../lib/notices";
import { FADE_OUT_MS, ReminderToastContainer } from "./ReminderToasts";

function NoticeCard({ notice }: { notice: Notice }) {
  const [leaving, setLeaving] = useState(false);
  const id = useRef(notice.id);
  useEffect(() => {
    const t = leaving
      ? setTimeout(() => dismissNotice(id.current), FADE_OUT_MS)
      : setTimeout(() => setLeaving(true), noticeDurationMs(notice.text));
    return () => clearTimeout(t);
  }, [leaving, notice.text]);
  return (
    <div
      className={"toast toast--notice" + (leaving ? " is-leaving" : "")}
      role="status"
      style={leaving ? { opacity: 0, transition: `opacity ${FADE_OUT_MS}ms` } : undefined}
    >
      <div className="toast__text">{notice.text}</div>
      <button type="button" className="icon-button" aria-label="关闭通知" onClick={() => setLeaving(true)}>
        ✕
      </button>
    </div>
  );
}

/**
 * Where notices and reminder toasts show: at the top of the page, in the page's own flow, so that
 * they push the page down instead of lying over its buttons; while the page is scrolled they stay
 * in sight at its top edge.
 */
export function ToastRegion() {
  const notices = useSyncExternalStore(subscribeNotices, currentNotices, currentNotices);
  const toasts = useToasts();
  const reminders = toasts?.reminders ?? [];
  if (notices.length === 0 && reminders.length === 0) return null;
  return (
    <div className="toast-region">
      {notices.length > 0 ? (
        <div className="toasts" role="region" aria-label="通知">
          {notices.map((n) => (
            <NoticeCard key={n.id} notice={n} />
          ))}
        </div>
      ) : null}
      {toasts ? <ReminderToastContainer reminders={reminders} onDismiss={toasts.dismiss} /> : null}
    </div>
  );
}
