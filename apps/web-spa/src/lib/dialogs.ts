import { getShell, missingShell } from "./adapter/shell";

/** A yes/no question through the shell's native dialog; true only on yes. */
export function ask(message: string): Promise<boolean> {
  return (getShell() ?? missingShell).confirm(message).catch(() => false);
}

/** A notice the user has to acknowledge. */
export function notify(message: string): void {
  window.alert(message);
}
