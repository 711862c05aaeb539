import { useEffect } from "react";

/** The quick-capture dialog frame; its parsing and filing arrive with the capture feature. */
export function QuickCapture({ initialText, onClose }: { initialText: string; onClose: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="overlay-backdrop" onClick={onClose}>
      <div
        className="overlay-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="快速记录"
        data-initial-text={initialText}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="overlay-dialog__header">
          <h2>快速记录</h2>
          <button type="button" className="icon-button" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        <p className="muted">此页面尚未完成</p>
      </div>
    </div>
  );
}
