export function QuickFab({ onOpen }: { onOpen: (initialText: string) => void }) {
  return (
    <button type="button" className="fab-quick" aria-label="快速记录" onClick={() => onOpen("")}>
      ⚡
    </button>
  );
}
