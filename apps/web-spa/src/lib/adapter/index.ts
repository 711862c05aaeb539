import { DesktopAdapter, type ShellCalls } from "./desktop";
import { getShell, missingShell } from "./shell";
import type { LumaretAdapter, OcrResult, ParsedQuick } from "./types";

export * from "./types";
export { DesktopAdapter, withUserId, contactSortValue, filesBaseUrl } from "./desktop";
export { BackendEvents, getShell, listenBackend, missingShell, takePendingMdPath } from "./shell";

let instance: LumaretAdapter | null = null;

/** The page's single adapter, created on first use. */
export function createAdapter(): LumaretAdapter {
  if (!instance) instance = new DesktopAdapter(getShell() ?? missingShell);
  return instance;
}

/** Older name kept for callers that still use it. */
export const createDefaultAdapter = createAdapter;

/** The quick-capture parser's entry point; an empty phrase never reaches the back end. */
export async function parseQuick(
  text: string,
  contact_names: string[],
  userId: string,
  shell: ShellCalls = getShell() ?? missingShell,
): Promise<ParsedQuick> {
  const trimmed = text.trim();
  if (trimmed === "") throw new Error("quick-capture: empty text");
  return shell.invoke<ParsedQuick>("quick_parse", { user_id: userId, text: trimmed, contact_names });
}

/** Reads a business card from a photo's bare Base64 text; answers the recognised card. */
export function extractCard(image_base64: string, shell: ShellCalls = getShell() ?? missingShell): Promise<OcrResult> {
  return shell.invoke<OcrResult>("extract_card", { image_base64 });
}
