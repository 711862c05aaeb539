import { getShell, missingShell, showMessage } from "./adapter/shell";
import { noticeRegionMounted, postNotice } from "./notices";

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
 * A notice. It shows inside the page and leaves by itself, so nothing on the page waits for it and
 * every control stays in reach. Only a page without the layout's toast region (never the app's own)
 * falls back to the shell's message, once the page has drawn what it shows now.
 */
export async function notify(message: string): Promise<void> {
  if (noticeRegionMounted()) {
    postNotice(message);
    return;
  }
  await afterPaint();
  showMessage(message);
}
