import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { barShapes, markShape, waveBars, Waveform } from "./Waveform";

afterEach(cleanup);

describe("waveBars", () => {
  it.each([
    ["fewer peaks than bars keep one bar each", [0.1, 0.5], 4, [0.1, 0.5]],
    ["each bar is the largest of its span", [0.1, 0.9, 0.2, 0.3, 0.8, 0.4], 3, [0.9, 0.3, 0.8]],
    ["a lone short peak survives", [0, 0, 0, 0, 1, 0, 0, 0, 0, 0], 3, [0, 1, 0]],
    // 5 peaks into 4 bars: spans [0,1) [1,2) [2,3) [3,5)
    ["uneven spans", [0.1, 0.2, 0.3, 0.4, 0.5], 4, [0.1, 0.2, 0.3, 0.5]],
  ])("%s", (_what, peaks, bars, want) => expect(waveBars(peaks, bars)).toEqual(want));

  it("240 peaks reduce to 120 bars", () => {
    const peaks = Array.from({ length: 240 }, (_, i) => (i % 2 === 0 ? 0 : i / 240));
    const bars = waveBars(peaks, 120);
    expect(bars).toHaveLength(120);
    expect(bars[0]).toBeCloseTo(1 / 240);
  });
});

describe("the drawing's geometry", () => {
  it("bars are centred on 50, at least 2.5 high, 64 at full scale", () => {
    const [quiet, loud] = barShapes([0, 1], 0);
    expect(quiet).toEqual({ x: 0.2, y: 48.75, width: 0.6, height: 2.5, played: false });
    expect(loud).toEqual({ x: 1.2, y: 18, width: 0.6, height: 64, played: false });
    expect(barShapes([1, 1, 1, 1], 0.5).map((b) => b.played)).toEqual([true, true, false, false]);
  });

  it.each([
    ["a span in order", { start: 0.25, end: 0.5, note: "chorus" }, { x: 10, width: 10, label: "chorus" }],
    ["reversed and clamped", { start: 1.5, end: 0.75, note: "" }, { x: 30, width: 10, label: "Marked range" }],
    ["an instant keeps a sliver", { start: 0.5, end: Number.NaN, note: "" }, { x: 20, width: 0.35, label: "Marked range" }],
    ["no start reads 0", { start: Number.NaN, end: 0.1, note: "x" }, { x: 0, width: 4, label: "x" }],
  ])("a mark: %s", (_what, mark, want) => {
    const got = markShape(mark, 40);
    expect(got.x).toBeCloseTo(want.x);
    expect(got.width).toBeCloseTo(want.width);
    expect(got.label).toBe(want.label);
  });

  it("draws bars, marks and the playhead as SVG attributes, and seeks by fraction", () => {
    const onSeek = vi.fn();
    const { container } = render(
      <Waveform
        peaks={[0.5, 0.5, 0.5, 0.5]}
        progress={0.25}
        bars={4}
        onSeek={onSeek}
        marks={[{ start: 0.5, end: 0.75, note: "" }]}
      />,
    );
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("0 0 4 100");
    expect(svg.getAttribute("preserveAspectRatio")).toBe("none");
    expect(container.querySelectorAll("rect.bar.played")).toHaveLength(1);
    const mark = container.querySelector("rect.mark")!;
    expect(mark.getAttribute("x")).toBe("2");
    expect(mark.getAttribute("pointer-events")).toBe("none");
    expect(mark.querySelector("title")!.textContent).toBe("Marked range");
    expect(container.querySelector("line.playhead")!.getAttribute("x1")).toBe("1");
    expect(container.querySelector("[style]")).toBeNull();

    svg.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 50 }) as DOMRect;
    fireEvent.click(svg, { clientX: 150 });
    fireEvent.click(svg, { clientX: 400 });
    expect(onSeek.mock.calls).toEqual([[0.25], [1]]);
  });

  it("draws no playhead before playing", () => {
    const { container } = render(<Waveform peaks={[0.2]} progress={0} />);
    expect(container.querySelector("line.playhead")).toBeNull();
  });
});
