// The picture comparator's magnification: framings, per-pane transforms, the logarithmic
// slider and zooming about a point. Pure, so the comparator only measures and draws.

export const ZOOM_LEAST = 0.05;
export const ZOOM_MOST = 8;

export type Framing = "fit" | "fill" | "actual";

// Moved by (x, y) pixels and scaled about the picture's own centre, over the framing.
export interface Transform {
  scale: number;
  x: number;
  y: number;
}

export const IDENTITY: Readonly<Transform> = Object.freeze({ scale: 1, x: 0, y: 0 });

export interface Size {
  width: number;
  height: number;
}

export function clampZoom(m: number): number {
  return Math.min(ZOOM_MOST, Math.max(ZOOM_LEAST, m));
}

// Equal slider travel is an equal ratio of magnification.
export function sliderOf(magnification: number): number {
  return Math.log(clampZoom(magnification) / ZOOM_LEAST) / Math.log(ZOOM_MOST / ZOOM_LEAST);
}

export function magnificationAt(position: number): number {
  return ZOOM_LEAST * (ZOOM_MOST / ZOOM_LEAST) ** position;
}

// How large the framing draws a picture of `natural` pixels in a pane of `pane` pixels, as
// a fraction of its own pixels.
export function baseOf(framing: Framing, natural: Size, pane: Size): number {
  if (framing === "actual") return 1;
  if (natural.width <= 0 || natural.height <= 0 || pane.width <= 0 || pane.height <= 0) return 1;
  const wide = pane.width / natural.width;
  const high = pane.height / natural.height;
  return framing === "fit" ? Math.min(wide, high) : Math.max(wide, high);
}

export function percent(magnification: number): number {
  return Math.round(magnification * 100);
}

// A typed magnification in per cent ("200", " 200 % "), as a magnification; none for
// anything that is not a finite number above 0.
export function readTypedPercent(text: string): number | null {
  const cleaned = text.replace(/%/g, "").trim();
  if (cleaned === "" || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(cleaned)) return null;
  const p = Number(cleaned);
  if (!Number.isFinite(p) || p <= 0) return null;
  return clampZoom(p / 100);
}

// Zooms by `factor` keeping the point at (cx, cy) from the drawn picture's centre in place.
export function zoomAbout(t: Transform, factor: number, cx: number, cy: number): Transform {
  const scale = clampZoom(t.scale * factor);
  const applied = t.scale === 0 ? 1 : scale / t.scale;
  return { scale, x: t.x + (1 - applied) * cx, y: t.y + (1 - applied) * cy };
}

// The framing's base folded into the scale, so that going to "actual" changes nothing on
// screen.
export function rebase(t: Transform, base: number): Transform {
  return { ...t, scale: base * t.scale };
}
