/**
 * The page's notices: short texts that say what just happened ("导入完成…"). They show inside the
 * page, where nothing waits for them, and leave by themselves; the toast region of the layout draws
 * them. Kept outside React so that any code may post one, as the shell's message dialog could be.
 */
export interface Notice {
  id: number;
  text: string;
}

type Listener = () => void;

let notices: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

function changed(next: readonly Notice[]): void {
  notices = next;
  for (const l of listeners) l();
}

/** The same text posted again while it still shows is not shown twice. */
export function postNotice(text: string): void {
  if (notices.some((n) => n.text === text)) return;
  changed([...notices, { id: nextId++, text }]);
}

export function dismissNotice(id: number): void {
  if (notices.some((n) => n.id === id)) changed(notices.filter((n) => n.id !== id));
}

export function currentNotices(): readonly Notice[] {
  return notices;
}

export function subscribeNotices(l: Listener): () => void {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
}

/** Whether a toast region is there to draw a notice; without one the shell's message shows it. */
export function noticeRegionMounted(): boolean {
  return listeners.size > 0;
}

/**
 * How long a notice stays: long enough to read it at a calm pace (about 12 characters a second
 * after a short look), never less than 5 s nor more than 15 s.
 */
export function noticeDurationMs(text: string): number {
  return Math.min(15000, Math.max(5000, 2500 + [...text].length * 85));
}
