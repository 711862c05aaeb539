import type { ReactNode } from "react";
import { useEscapeKey } from "../hooks/useEscapeKey";

/**
 * A centred modal over a dimmed backdrop, titled, with a close button. Escape, the close button
 * and a click on the backdrop all close it; clicks inside the dialog stay inside.
 */
export function OverlayDialog({
  title,
  heading,
  onClose,
  dataAttributes,
  children,
}: {
  title: string;
  /** The text of the visible heading when it differs from the dialog's name. */
  heading?: string;
  onClose: () => void;
  /** Extra `data-*` attributes put on the dialog element. */
  dataAttributes?: Record<`data-${string}`, string>;
  children: ReactNode;
}) {
  useEscapeKey(onClose);
  return (
    <div className="overlay-backdrop" onClick={onClose}>
      <div
        className="overlay-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        {...dataAttributes}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="overlay-dialog__header">
          <h2>{heading ?? title}</h2>
          <button type="button" className="icon-button" aria-label="关闭" onClick={onClose}>
            ✕
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
