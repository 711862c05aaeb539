import type { LumaretShell, UnlistenFn } from "../shellObject";
import { kindedError } from "../errorText";

/** Names of the events the back end sends to the page. */
export const BackendEvents = {
  openMdFromArgv: "open-md-from-argv",
  globalShortcut: "ctrl-k-pressed",
  reminderFired: "lumaret:reminder-fired",
  syncConflicts: "lumaret:sync-conflicts",
} as const;

export function getShell(): LumaretShell | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMARET__;
}

const NO_SHELL = "desktop shell not available";

/** A stand-in used when the page is opened outside the desktop shell: every call fails plainly. */
export const missingShell: LumaretShell = {
  invoke: () => Promise.reject(kindedError(NO_SHELL, "failed")),
  listen: () => () => undefined,
  notification: {
    permission: () => Promise.resolve("denied"),
    requestPermission: () => Promise.resolve("denied"),
    show: () => Promise.reject(kindedError(NO_SHELL, "failed")),
  },
  confirm: (message: string) => Promise.resolve(window.confirm(message)),
};

/** Shows a message without waiting for it to be closed: the shell's dialog, else the page's alert. */
export function showMessage(text: string): void {
  const shell = getShell();
  if (shell && typeof shell.message === "function") shell.message(text);
  else window.alert(text);
}

/** Subscribes to a back-end event; a page without the shell's event channel gets a no-op. */
export function listenBackend<T>(event: string, cb: (payload: T) => void): UnlistenFn {
  const shell = getShell();
  if (!shell) return () => undefined;
  try {
    return shell.listen<T>(event, cb);
  } catch {
    return () => undefined;
  }
}

/** The document path parked by the launch that started the program, handed out once. */
export async function takePendingMdPath(): Promise<string | null> {
  const shell = getShell();
  if (!shell) return null;
  const v = await shell.invoke<unknown>("take_pending_md_path", {});
  return typeof v === "string" ? v : null;
}
