// Pure rules of the avatar badge and the crop dialog.

export function avatarInitials(name: string): string {
  const t = name.trim();
  if (t === "") return "?";
  return Array.from(t).slice(0, 2).join("").toUpperCase();
}

export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return `hsl(${Math.abs(h) % 360}, 55%, 45%)`;
}

export function avatarFontSize(size: number): number {
  return Math.max(10, Math.round(size * 0.4));
}

export function avatarVersion(key: string): string {
  let h = 0;
  for (let i = 0; i < key.length; i++) h = ((h << 5) - h + key.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}

/** The address the files scheme serves a contact's avatar under, or null without one. */
export function avatarUrlFor(
  contact: { readonly avatar_storage_key?: unknown } | null | undefined,
  options: { baseUrl?: string } = {},
): string | null {
  const key = contact?.avatar_storage_key;
  if (typeof key !== "string" || key === "") return null;
  const base = (options.baseUrl ?? "").replace(/\/+$/, "");
  return `${base}/files/${key}?v=${avatarVersion(key)}`;
}

export function contactDisplayName(c: { nickname?: string | null; name?: string | null }): string {
  return c.nickname || c.name || "?";
}

// ---- crop dialog ----

export const STAGE = 460;
export const CROP_RADIUS = 150;
export const CROP_CENTER = 230;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;
export const OUTPUT_SIZE = 256;

export const clampZoom = (z: number) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

/**
 * The scale at zoom 1: the picture's shorter side just spans the crop circle, so a small picture is
 * drawn larger and a large one smaller, and at any zoom the circle is covered.
 */
export function fitScale(naturalW: number, naturalH: number): number {
  const side = Math.min(naturalW, naturalH);
  return side > 0 ? (2 * CROP_RADIUS) / side : 1;
}

/**
 * One pan coordinate held so the crop circle stays covered, and the stage too when the drawn
 * picture is wider than it. `extent` is the drawn size along this axis.
 */
export function clampAxis(v: number, extent: number): number {
  const [lo, hi] = extent >= STAGE ? [STAGE - extent, 0] : [CROP_CENTER + CROP_RADIUS - extent, CROP_CENTER - CROP_RADIUS];
  return Math.min(hi, Math.max(lo, v));
}

export interface Pan {
  x: number;
  y: number;
}

export function clampPan(p: Pan, w: number, h: number): Pan {
  return { x: clampAxis(p.x, w), y: clampAxis(p.y, h) };
}

/** The pan that puts the drawn picture's centre on the stage's, where the circle is. */
export function centredPan(w: number, h: number): Pan {
  return clampPan({ x: (STAGE - w) / 2, y: (STAGE - h) / 2 }, w, h);
}

export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom * (1 - deltaY * 0.002));
}

/** The pan that keeps the image pixel under the pinch's start midpoint under its current midpoint. */
export function pinchPan(start: { pan: Pan; zoom: number; mid: Pan }, zoom: number, mid: Pan): Pan {
  const ix = (start.mid.x - start.pan.x) / start.zoom;
  const iy = (start.mid.y - start.pan.y) / start.zoom;
  return { x: mid.x - ix * zoom, y: mid.y - iy * zoom };
}

/**
 * The pan after a zoom from `zoom` to `next` that keeps the picture's point under the ring's centre
 * where it is: what the person framed stays framed while the picture grows or shrinks around it.
 */
export function zoomAroundRing(pan: Pan, zoom: number, next: number): Pan {
  const centre = { x: CROP_CENTER, y: CROP_CENTER };
  return pinchPan({ pan, zoom, mid: centre }, next, centre);
}

/**
 * The square of the natural image under the crop circle, the picture drawn at `scale` (the fit
 * times the zoom) with its corner at `pan`: left, top and side in image pixels.
 */
export function cropSquare(pan: Pan, scale: number, natW: number, natH: number) {
  const side = (2 * CROP_RADIUS) / scale;
  const cx = (CROP_CENTER - pan.x) / scale;
  const cy = (CROP_CENTER - pan.y) / scale;
  let sx = Math.max(0, cx - side / 2);
  sx = Math.min(sx, natW - side);
  let sy = Math.max(0, cy - side / 2);
  sy = Math.min(sy, natH - side);
  return { sx, sy, side };
}
