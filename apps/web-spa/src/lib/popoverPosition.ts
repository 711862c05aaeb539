export type PopoverAlign = "bottom-start" | "bottom-end" | "top-start" | "top-end";

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export const POPOVER_GAP = 4;
export const POPOVER_MARGIN = 6;
const UNMEASURED = 240;

/** Where a floating panel goes next to its anchor, kept inside the window. */
export function popoverPosition(
  anchor: Box,
  panel: { width: number; height: number } | null,
  align: PopoverAlign,
  win: { width: number; height: number },
): { top: number; left: number; upwards: boolean } {
  const w = panel && panel.width > 0 ? panel.width : UNMEASURED;
  const h = panel && panel.height > 0 ? panel.height : UNMEASURED;
  const fitsBelow = anchor.bottom + POPOVER_GAP + h < win.height - POPOVER_MARGIN;
  const fitsAbove = anchor.top - POPOVER_GAP - h > POPOVER_MARGIN;
  const upwards = align.startsWith("top-") || (!fitsBelow && fitsAbove);
  const top = upwards ? anchor.top - POPOVER_GAP - h : anchor.bottom + POPOVER_GAP;
  let left = align.endsWith("-end") ? anchor.right - w : anchor.left;
  left = Math.min(left, win.width - w - POPOVER_MARGIN);
  left = Math.max(left, POPOVER_MARGIN);
  return { top, left, upwards };
}
