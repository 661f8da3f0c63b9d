import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { coverageOf, resetCoverage } from "../coverage";
import { analyses } from "../state";
import type { AudioAnalysis } from "../types";
import { AudioComparator } from "./AudioComparator";
import { installBridge, item, loaded, press } from "./testStage";

const route = vi.hoisted(() => vi.fn(async (_p: HTMLMediaElement): Promise<GainNode | null> => null));
vi.mock("../gain", async (original) => ({ ...(await original<typeof import("../gain")>()), route }));

const analysis = (rms: number, peak: number): AudioAnalysis => ({ peaks: [0.2, 0.8, 0.4], rms_dbfs: rms, peak_dbfs: peak });

function stage(a: AudioAnalysis | null | undefined, b: AudioAnalysis | null | undefined) {
  const held = new Map<string, AudioAnalysis | null>();
  if (a !== undefined) held.set("a1", a);
  if (b !== undefined) held.set("a2", b);
  analyses.value = held;
  const view = render(<AudioComparator left={item("a1", "AUDIO")} right={item("a2", "AUDIO")} leftLabel="A" rightLabel="B" />);
  const players = [...view.container.querySelectorAll("audio")];
  return { ...view, players };
}

const status = () => screen.getByText(/^Hearing/).textContent;

beforeEach(() => {
  installBridge();
  resetCoverage();
  route.mockClear();
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the sound comparator", () => {
  it("−14 against −17.2 dB warns that A is 3.2 dB louder and that matching to A clips B by 2.2 dB", () => {
    const { container, players } = stage(analysis(-14, -0.5), analysis(-17.2, -1));
    expect(container.querySelector(".level-warning")!.textContent).toMatch(
      /^A is 3\.2 dB louder\. Matching to A clips B by 2\.2 dB\./,
    );
    expect(players.map((p) => p.volume)).toEqual([1, 0]); // A audible, B silent, both loaded
    expect(players.every((p) => p.getAttribute("preload") === "metadata")).toBe(true);
    expect(players[0].getAttribute("src")).toBe("http://127.0.0.1:8123/asset/0123abcd/%2Fmedia%2Fa1");
  });

  it("Match B lowers A to 0.692 without routing; Match A needs a gain node, and its refusal is said", async () => {
    const { container, players } = stage(analysis(-14, -0.5), analysis(-17.2, -1));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /^Match B/ }));
    });
    expect(route).not.toHaveBeenCalled();
    expect(players[0].volume).toBeCloseTo(0.692, 3);
    expect(container.querySelector(".level-warning")!.textContent).toContain("Matched to B.");
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(players[0].volume).toBe(1);

    await act(async () => press("a", "KeyA", { alt: true }));
    expect(route).toHaveBeenCalledWith(players[1]);
    expect(container.querySelector(".level-warning")!.textContent).toContain(
      "B cannot be raised on this system, so levels here can only be matched downward.",
    );
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull(); // the trims stayed
    press("b", "KeyB");
    expect(players[1].volume).toBe(1); // B still plays, at its own level
  });

  it("a gap of 1.4 dB shows no warning; an analysis not yet answered, or answered empty, says so", () => {
    const quiet = stage(analysis(-14, -3), analysis(-15.4, -3));
    expect(quiet.container.querySelector(".level-warning")).toBeNull();
    cleanup();
    stage(undefined, null);
    expect(screen.getByText("Reading waveform…")).toBeTruthy();
    expect(screen.getByText(/No waveform: this file could not be read\./)).toBeTruthy();
  });

  it("A or B picks the audible side; Follow A puts a 30-second take at its end", () => {
    const { players } = stage(analysis(-14, -3), analysis(-14, -3));
    loaded(players[0], 40);
    loaded(players[1], 30);
    press("b", "KeyB");
    expect(status()).toBe("Hearing B · press A or B");
    expect(players.map((p) => p.volume)).toEqual([0, 1]);
    players[0].currentTime = 35;
    press("a", "KeyA", { ctrl: true });
    expect(players[1].currentTime).toBe(30);
    expect(status()).toBe("Hearing B · press A or B"); // Ctrl+A follows, nothing else
  });

  it("when the audible track ends first the other becomes audible; both ended stops the transport", async () => {
    const { players } = stage(analysis(-14, -3), analysis(-14, -3));
    for (const p of players) p.play = vi.fn(async () => {});
    await act(async () => press(" ", "Space"));
    expect(screen.getByRole("button", { name: /Pause/ })).toBeTruthy();
    Object.defineProperty(players[0], "ended", { value: true, configurable: true });
    fireEvent.ended(players[0]);
    expect(status()).toBe("Hearing B · press A or B");
    Object.defineProperty(players[1], "ended", { value: true, configurable: true });
    fireEvent.ended(players[1]);
    expect(screen.getByRole("button", { name: /Play both/ }).querySelector(".shown")!.textContent).toBe("▶ Play both");
  });

  it("records the furthest point played, which a rewind does not take back", () => {
    const { players } = stage(analysis(-14, -3), analysis(-14, -3));
    loaded(players[0], 50);
    players[0].currentTime = 30;
    fireEvent.timeUpdate(players[0]);
    fireEvent.click(screen.getByRole("button", { name: "Rewind" }));
    players[0].currentTime = 0;
    fireEvent.timeUpdate(players[0]);
    expect(coverageOf("a1")).toEqual({ coverage: 0.6, seen: true });
    expect(players[0].currentTime).toBe(0);
  });
});
