import { OverlayDialog } from "./OverlayDialog";

/** The quick-capture dialog frame; its parsing and filing arrive with the capture feature. */
export function QuickCapture({ initialText, onClose }: { initialText: string; onClose: () => void }) {
  return (
    <OverlayDialog title="快速记录" onClose={onClose} dataAttributes={{ "data-initial-text": initialText }}>
      <p className="muted">此页面尚未完成</p>
    </OverlayDialog>
  );
}
