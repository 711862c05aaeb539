// The object the desktop shell defines in the page's global scope before any page script runs.
// It exists only when the page is shown by the desktop application (origin app://localhost);
// in a browser (tests, the headless bridge) `window.__LUMARET__` is undefined.

import type { KindedError } from "./errorText";

export type UnlistenFn = () => void;

/** How a call fails: the back end's text as the message, its kind beside it. */
export type ShellFailure = KindedError;

export interface LumaretShellNotification {
  /** Always "granted" in the desktop shell: it has its own notification facility. */
  permission(): Promise<"granted" | "denied">;
  requestPermission(): Promise<"granted" | "denied">;
  /** Shows a desktop notification. Resolves when shown; rejects with a ShellFailure otherwise. */
  show(title: string, body: string): Promise<void>;
}

export interface LumaretShell {
  /**
   * Sends one named command with one JSON object of arguments (default {}).
   * Resolves with the command's JSON result; rejects with a ShellFailure: an Error whose message
   * is the back end's text (such as "Command x not found") and whose kind is the back end's kind.
   */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /**
   * Subscribes to a named event ("open-md-from-argv", "ctrl-k-pressed",
   * "lumaret:reminder-fired", "lumaret:sync-conflicts"). The callback receives the
   * decoded JSON payload. Returns a function that removes this subscription.
   */
  listen<T = unknown>(event: string, cb: (payload: T) => void): UnlistenFn;
  notification: LumaretShellNotification;
  /** A native yes/no question. Resolves true only on yes. */
  confirm(message: string, title?: string): Promise<boolean>;
  /** A native notice the page does not wait for; a shell without one leaves the page's alert to show it. */
  message?(text: string): void;
}

declare global {
  interface Window {
    __LUMARET__?: LumaretShell;
  }
}
