import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { analyses } from "../state";
import type { AudioAnalysis, MediaItem } from "../types";
import { frameShape, VideoComparator } from "./VideoComparator";
import { installBridge, item, loaded, press } from "./testStage";

const silentOrNot = (rms: number): AudioAnalysis => ({ peaks: [], rms_dbfs: rms, peak_dbfs: rms + 10 });

function stage(left: MediaItem = item("v1", "VIDEO"), right: MediaItem = item("v2", "VIDEO")) {
  const view = render(<VideoComparator left={left} right={right} leftLabel="A" rightLabel="B" />);
  const players = () => [...view.container.querySelectorAll("video")];
  const blockButton = () => screen.getByRole("button", { name: /Block|Show both/ }).querySelector(".shown")!.textContent;
  return { ...view, players, blockButton };
}

beforeEach(() => {
  installBridge();
  analyses.value = new Map();
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the video comparator", () => {
  it.each([
    [[0, 0], "4-3"],
    [[1.5, 0], "4-3"],
    [[0.56, 0.75], "3-4"],
    [[1.78, 1.33], "4-3"],
    [[0.56, 1.78], "1-1"],
  ] as const)("clips of shapes %o share a %s frame", (shapes, frame) => expect(frameShape(shapes)).toBe(frame));

  it("K walks the blocking cycle; Shift+B blocks only B; a new pair arrives unblocked and stopped", () => {
    const s = stage();
    const labels = [];
    for (let i = 0; i < 4; i++) {
      labels.push(s.blockButton());
      press("k", "KeyK");
    }
    expect(labels).toEqual(["Block A", "Block B", "Block both", "Show both"]);
    expect(s.blockButton()).toBe("Block A");
    press("B", "KeyB", { shift: true });
    expect(s.blockButton()).toBe("Block both");
    expect(screen.getByText("B blocked")).toBeTruthy();
    expect(screen.getByText("⇧B to show")).toBeTruthy();
    expect(screen.queryByText("A blocked")).toBeNull();
    s.rerender(<VideoComparator left={item("v3", "VIDEO")} right={item("v4", "VIDEO")} leftLabel="A" rightLabel="B" />);
    expect(screen.queryByText("B blocked")).toBeNull();
    expect(screen.getByRole("button", { name: /Play both/ })).toBeTruthy();
  });

  it("the clips' shapes set the shared frame, and a click on a pane makes it audible", () => {
    const s = stage();
    loaded(s.players()[0], 10, { videoWidth: 1080, videoHeight: 1920 });
    loaded(s.players()[1], 10, { videoWidth: 1920, videoHeight: 1080 });
    expect(s.container.querySelector(".panes")!.className).toContain("shape-1-1");
    const panes = s.container.querySelectorAll(".pane");
    expect(panes[1].getAttribute("title")).toBe("Listen to B");
    fireEvent.click(panes[1]);
    expect(s.players().map((p) => p.volume)).toEqual([0, 1]);
    expect(s.players().every((p) => !p.muted)).toBe(true);
    expect(panes[1].querySelector(".badge")!.textContent).toBe("audible");
  });

  it("Link holds the offset: with A at 12 s and B at 37 s, A to 10 s puts B at 35 s, B to 5 s puts A at 0", () => {
    const s = stage();
    const [a, b] = s.players();
    loaded(a, 40);
    loaded(b, 60);
    a.currentTime = 12;
    b.currentTime = 37;
    press("l", "KeyL");
    const [scrubA, scrubB] = screen.getAllByRole("slider");
    fireEvent.input(scrubA, { target: { value: "0.25" } });
    expect([a.currentTime, b.currentTime]).toEqual([10, 35]);
    fireEvent.input(scrubB, { target: { value: String(5 / 60) } });
    expect(b.currentTime).toBeCloseTo(5);
    expect(a.currentTime).toBe(0);
  });

  it("Follow A does nothing within 0.02 s, and otherwise brings B to A", () => {
    const s = stage();
    const [a, b] = s.players();
    loaded(a, 40);
    loaded(b, 40);
    a.currentTime = 10;
    b.currentTime = 10.01;
    press("a", "KeyA", { ctrl: true });
    expect(b.currentTime).toBe(10.01);
    b.currentTime = 13;
    press("a", "KeyA", { ctrl: true });
    expect(b.currentTime).toBe(10);
  });

  it("levels of −120 and −14 dB: no warning and no Match, and the silent clip is named", () => {
    analyses.value = new Map([
      ["v1", silentOrNot(-120)],
      ["v2", silentOrNot(-14)],
    ]);
    stage();
    expect(screen.queryByRole("button", { name: /^Match/ })).toBeNull();
    expect(screen.getByText("A has no audible sound.")).toBeTruthy();
    expect(screen.getByText(/Only one of these can be judged on its audio\./)).toBeTruthy();
  });
});
