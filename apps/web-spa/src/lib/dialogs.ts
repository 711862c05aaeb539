import { getShell, missingShell, showMessage } from "./adapter/shell";

/** A yes/no question through the shell's native dialog; true only on yes. */
export function ask(message: string): Promise<boolean> {
  return (getShell() ?? missingShell).confirm(message).catch(() => false);
}

// A page that is not shown draws nothing: it does not wait for frames that may never come.
const FRAME_WAIT_LIMIT_MS = 1000;

/**
 * Resolves once the browser has drawn what the page rendered before the call: a frame callback runs
 * just before a paint, so the second one from now runs after the first paint.
 */
export function afterPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== "function" || document.visibilityState === "hidden") return Promise.resolve();
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(limit);
        resolve();
      }),
    );
  });
}

/**
 * A notice. It opens once the page has drawn what it shows now, in the shell's own message dialog,
 * and nothing waits for it to close: the page's scripts go on meanwhile. Outside the shell the
 * page's alert shows it.
 */
export async function notify(message: string): Promise<void> {
  await afterPaint();
  showMessage(message);
}
