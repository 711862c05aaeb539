import { useEffect } from "react";

/** The search palette frame; its result list arrives with the search feature. */
export function SearchPalette({ initialQuery, onClose }: { initialQuery: string; onClose: () => void }) {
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
        aria-label="搜索"
        data-initial-query={initialQuery}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="overlay-dialog__header">
          <h2>搜索</h2>
          <button type="button" className="icon-button" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        <p className="muted">此页面尚未完成</p>
      </div>
    </div>
  );
}
