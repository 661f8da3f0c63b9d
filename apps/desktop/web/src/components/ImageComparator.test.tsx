import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ImageComparator } from "./ImageComparator";
import { installBridge, item, press } from "./testStage";

// Panes of 900 x 600; pictures of the given natural sizes, loaded.
function stage(leftSize: [number, number], rightSize: [number, number]) {
  const view = render(
    <ImageComparator left={item("p1", "IMAGE", "/a.png")} right={item("p2", "IMAGE", "/b.png")} leftLabel="A" rightLabel="B" />,
  );
  const panes = () => [...view.container.querySelectorAll<HTMLElement>(".picture-pane")];
  const pictures = () => [...view.container.querySelectorAll<HTMLImageElement>("img.picture")];
  const lay = () => {
    panes().forEach((p) => {
      p.getBoundingClientRect = () => ({ left: 0, top: 0, width: 900, height: 600, right: 900, bottom: 600 }) as DOMRect;
    });
    pictures().forEach((img, i) => {
      const [w, h] = i === 0 || pictures().length === 1 ? leftSize : rightSize;
      Object.defineProperty(img, "naturalWidth", { value: w, configurable: true });
      Object.defineProperty(img, "naturalHeight", { value: h, configurable: true });
      img.getBoundingClientRect = () => ({ left: 0, top: 0, width: w, height: h }) as DOMRect;
      fireEvent.load(img);
    });
  };
  lay();
  const box = () => screen.getByLabelText("Magnification, per cent") as HTMLInputElement;
  const badges = () => [...view.container.querySelectorAll(".badge.magnification")].map((b) => b.textContent);
  const scales = () => pictures().map((img) => img.style.getPropertyValue("--s"));
  return { ...view, panes, pictures, lay, box, badges, scales };
}

function pinch(pane: HTMLElement, scale: number) {
  for (const type of ["gesturestart", "gesturechange", "gestureend"]) {
    const e = Object.assign(new Event(type, { cancelable: true }), { scale: type === "gesturestart" ? 1 : scale, clientX: 450, clientY: 300 });
    act(() => void pane.dispatchEvent(e));
  }
}

beforeEach(() => installBridge());
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the picture comparator", () => {
  it("a 3000-pixel picture fitted into a 900-pixel pane reads 30 %; a pinch of 1.02 reads 30.6 %, and back 30 %", () => {
    const s = stage([3000, 2000], [3000, 2000]);
    expect(s.box().value).toBe("30%");
    expect(s.badges()).toEqual([]);
    pinch(s.panes()[0], 1.02);
    expect(Number(s.scales()[0])).toBeCloseTo(0.306, 10);
    expect(s.pictures()[0].style.getPropertyValue("--w")).toBe("3000px");
    expect(s.box().value).toBe("31%");
    pinch(s.panes()[0], 1 / 1.02);
    expect(Number(s.scales()[0])).toBeCloseTo(0.3, 10);
    expect(s.box().value).toBe("30%");
  });

  it("pictures of different sizes under fit show both badges and the right pane's share in the box", () => {
    const s = stage([3000, 2000], [1500, 1000]);
    expect(s.badges()).toEqual(["30%", "60%"]);
    expect(s.box().value).toBe("30%");
    expect(screen.getByText("/ 60%")).toBeTruthy();
  });

  it.each([
    ["200", "200%"],
    [" 200 % ", "200%"],
    ["abc", "30%"],
    ["0", "30%"],
    ["-50", "30%"],
  ])("typing %j and leaving the box shows %s", (typed, shown) => {
    const s = stage([3000, 2000], [3000, 2000]);
    const box = s.box();
    fireEvent.focus(box);
    expect(box.value).toBe("30");
    fireEvent.input(box, { target: { value: typed } });
    fireEvent.blur(box);
    expect(s.box().value).toBe(shown);
    if (shown === "200%") expect(s.scales()).toEqual(["2", "2"]);
  });

  it("Escape abandons what was typed", () => {
    const s = stage([3000, 2000], [3000, 2000]);
    fireEvent.focus(s.box());
    fireEvent.input(s.box(), { target: { value: "400" } });
    fireEvent.keyDown(s.box(), { key: "Escape" });
    fireEvent.blur(s.box());
    expect(s.box().value).toBe("30%");
  });

  it("the slider runs from 5 % through about 63 % to 800 %", () => {
    const s = stage([3000, 2000], [3000, 2000]);
    const slider = screen.getByLabelText("Magnification") as HTMLInputElement;
    for (const [at, shown] of [
      ["0", "5%"],
      ["0.5", "63%"],
      ["1", "800%"],
    ]) {
      fireEvent.input(slider, { target: { value: at } });
      expect(s.box().value).toBe(shown);
    }
  });

  it("Link copies the left view to the right and moves both together; Reset view keeps the framing", () => {
    const s = stage([3000, 2000], [3000, 2000]);
    pinch(s.panes()[0], 2);
    expect(s.scales()).toEqual(["0.6", "0.3"]); // the first gesture took both panes to Zoom
    press("l", "KeyL");
    expect(s.scales()).toEqual(["0.6", "0.6"]);
    pinch(s.panes()[1], 2);
    expect(s.scales()).toEqual(["1.2", "1.2"]);
    fireEvent.click(screen.getByRole("button", { name: "Reset view" }));
    expect(s.scales()).toEqual(["1", "1"]);
    expect(s.box().value).toBe("100%"); // the gesture left the framing at Zoom
    press("1", "Digit1");
    s.lay();
    expect(s.box().value).toBe("30%");
  });

  it("Space or N blinks in one pane, but not from a guarded note field", () => {
    const s = stage([3000, 2000], [3000, 2000]);
    const note = document.createElement("div");
    note.className = "kbd-guard";
    document.body.append(note);
    press(" ", "Space", {}, note);
    expect(s.panes()).toHaveLength(2);
    press(" ", "Space");
    expect(s.panes()).toHaveLength(1);
    expect(screen.getByRole("button", { name: /Blinking/ }).getAttribute("aria-pressed")).toBe("true");
    press("n", "KeyN");
    expect(s.panes()).toHaveLength(2);
    note.remove();
  });
  it("blinking in Zoom draws the picture at its own size before and after it loads, never at none", () => {
    const s = stage([1200, 800], [1200, 800]);
    press("3", "Digit3");
    press(" ", "Space");
    const [shown] = s.pictures();
    expect(s.panes()).toHaveLength(1);
    expect(shown.style.getPropertyValue("--w")).toBe("auto");
    expect(shown.style.getPropertyValue("--h")).toBe("auto");
    s.lay();
    expect(shown.style.getPropertyValue("--w")).toBe("1200px");
    expect(shown.style.getPropertyValue("--h")).toBe("800px");
  });
});
