// HSV ↔ "#rrggbb" for the colour picker. Hue in degrees 0..360, saturation
// and value 0..1; hex always lower case.

export interface Hsv {
  h: number;
  s: number;
  v: number;
}

export const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function hsvToHex({ h, s, v }: Hsv): string {
  const f = (n: number) => {
    const k = (n + h / 60) % 6;
    return v - v * s * Math.max(0, Math.min(k, 4 - k, 1));
  };
  const hex = (x: number) =>
    Math.round(Math.max(0, Math.min(1, x)) * 255)
      .toString(16)
      .padStart(2, '0');
  return `#${hex(f(5))}${hex(f(3))}${hex(f(1))}`;
}

export function hexToHsv(hex: string): Hsv {
  if (!HEX_COLOR.test(hex)) return { h: 0, s: 0, v: 0 };
  const r = parseInt(hex.slice(1, 3), 16) / 255;
  const g = parseInt(hex.slice(3, 5), 16) / 255;
  const b = parseInt(hex.slice(5, 7), 16) / 255;
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  let h = 0;
  if (d > 0) {
    if (max === r) h = 60 * (((g - b) / d) % 6);
    else if (max === g) h = 60 * ((b - r) / d + 2);
    else h = 60 * ((r - g) / d + 4);
  }
  if (h < 0) h += 360;
  return { h, s: max === 0 ? 0 : d / max, v: max };
}

/** Where a panel of `height` px goes under or over an anchor, kept inside the window. */
export function panelPlace(
  anchor: { left: number; top: number; bottom: number },
  size: { width: number; height: number },
  view: { width: number; height: number }
): { left: number; top: number } {
  const below = anchor.bottom + 4;
  const top = below + size.height <= view.height ? below : Math.max(0, anchor.top - 4 - size.height);
  const left = Math.max(0, Math.min(anchor.left, view.width - size.width));
  return { left, top };
}
