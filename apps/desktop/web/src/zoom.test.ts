import { describe, expect, it } from "vitest";
import {
  baseOf,
  IDENTITY,
  magnificationAt,
  percent,
  readTypedPercent,
  rebase,
  sliderOf,
  zoomAbout,
} from "./zoom";

describe("the magnification slider", () => {
  it.each([
    [0, 0.05],
    [1, 8],
    [0.5, 0.6325],
  ])("position %d is magnification %d", (t, m) => {
    expect(magnificationAt(t)).toBeCloseTo(m, 4);
    expect(sliderOf(m)).toBeCloseTo(t, 4);
  });

  it("maps both ways and clamps beyond the bounds", () => {
    for (const m of [0.05, 0.3, 1, 2.5, 8]) expect(magnificationAt(sliderOf(m))).toBeCloseTo(m, 10);
    expect(sliderOf(0.001)).toBe(0);
    expect(sliderOf(100)).toBe(1);
    expect(percent(magnificationAt(0.5))).toBe(63);
  });
});

describe("framing and zoom", () => {
  const pane = { width: 900, height: 600 };
  it.each([
    ["fit", { width: 3000, height: 2000 }, 0.3],
    ["fill", { width: 3000, height: 1000 }, 0.6],
    ["fit", { width: 3000, height: 1000 }, 0.3],
    ["actual", { width: 3000, height: 1000 }, 1],
  ] as const)("%s of %o", (framing, natural, base) => expect(baseOf(framing, natural, pane)).toBeCloseTo(base));

  it("pinching out by 1.02 from fit at 30 % reads 30.6 %, and back reads 30 %", () => {
    const base = baseOf("fit", { width: 3000, height: 2000 }, pane);
    const actual = rebase(IDENTITY, base);
    const out = zoomAbout(actual, 1.02, 0, 0);
    expect(out.scale * 100).toBeCloseTo(30.6, 10);
    expect(zoomAbout(out, 1 / 1.02, 0, 0).scale * 100).toBeCloseTo(30, 10);
  });

  it("keeps the point under the pointer in place and clamps the scale", () => {
    // A point 100 px right of the centre: doubling moves the picture 100 px left.
    expect(zoomAbout({ scale: 1, x: 10, y: 0 }, 2, 100, -50)).toEqual({ scale: 2, x: -90, y: 50 });
    const capped = zoomAbout({ scale: 6, x: 0, y: 0 }, 2, 60, 0);
    expect(capped.scale).toBe(8);
    expect(capped.x).toBeCloseTo(-20);
    expect(zoomAbout({ scale: 0, x: 1, y: 1 }, 2, 5, 5)).toEqual({ scale: 0.05, x: 1, y: 1 });
  });

  it.each([
    ["200", 2],
    [" 200 % ", 2],
    ["200%", 2],
    ["12.5", 0.125],
    ["1", 0.05],
    ["5000", 8],
    ["abc", null],
    ["0", null],
    ["-50", null],
    ["", null],
    ["2e400", null],
    ["20 0", null],
  ])("typed %j sets %s", (text, m) => {
    const got = readTypedPercent(text);
    if (m === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(m, 10);
  });
});
