import { useNavigate } from "react-router-dom";
import { useEscapeKey } from "../hooks/useEscapeKey";
import { MORE_ITEMS } from "../lib/navItems";

export function MoreSheet({ open, onClose }: { open: boolean; onClose: () => void }) {
  const navigate = useNavigate();
  useEscapeKey(onClose, open);
  if (!open) return null;
  return (
    <div className="sheet-backdrop" onClick={onClose}>
      <div className="sheet" role="dialog" aria-modal="true" aria-label="更多" onClick={(e) => e.stopPropagation()}>
        <div className="sheet__header">
          <h2>更多</h2>
          <button type="button" className="icon-button" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        <ul className="sheet__list">
          {MORE_ITEMS.map((item) => (
            <li key={item.to}>
              <button
                type="button"
                className="sheet__row"
                onClick={() => {
                  onClose();
                  navigate(item.to);
                }}
              >
                <span className="sheet__icon">{item.icon}</span>
                <span className="sheet__label">{item.label}</span>
                <span className="sheet__chevron">›</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
