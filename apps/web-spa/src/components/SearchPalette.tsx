import { OverlayDialog } from "./OverlayDialog";

/** The search palette frame; its result list arrives with the search feature. */
export function SearchPalette({ initialQuery, onClose }: { initialQuery: string; onClose: () => void }) {
  return (
    <OverlayDialog title="搜索" onClose={onClose} dataAttributes={{ "data-initial-query": initialQuery }}>
      <p className="muted">此页面尚未完成</p>
    </OverlayDialog>
  );
}
