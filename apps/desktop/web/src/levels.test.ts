import { describe, expect, it } from "vitest";
import { clipsBy, deriveLevels, type LevelFacts, loudnessWarning, matchGain } from "./levels";

const AB = ["A", "B"] as const;
const facts = (l0: number | null, l1: number | null, p0: number | null = null, p1: number | null = null): LevelFacts => ({
  rms: [l0, l1],
  peak: [p0, p1],
});

describe("level matching", () => {
  it("−14 against −17.2 dBFS: a 3.2 dB gap, B's trim 1.445 to match A, A's 0.692 to match B", () => {
    const f = facts(-14, -17.2, -0.5, -1);
    const levels = deriveLevels(f, [1, 1], false);
    expect(levels.gap).toBeCloseTo(3.2, 10);
    expect(levels.louder).toBe(0);
    expect(matchGain(f, 0)).toBeCloseTo(1.445, 3);
    expect(matchGain(f, 1)).toBeCloseTo(0.692, 3);
    // B peaks at −1.0 dBFS: lifting it 3.2 dB clips it by 2.2 dB; lowering A clips nothing.
    expect(clipsBy(f, levels, 0)).toBeCloseTo(2.2, 10);
    expect(clipsBy(f, levels, 1)).toBe(0);
    expect(loudnessWarning(f, levels, AB, false)).toEqual({
      lead: "A is 3.2 dB louder.",
      detail: "Matching to A clips B by 2.2 dB.",
    });
  });

  it.each([
    ["matched to A, B clipping", [1, 1.445], false, "Matched to A. B clips by 2.2 dB."],
    ["matched to B", [0.692, 1], false, "Matched to B."],
    ["both trims moved by hand", [0.5, 0.8], false, "Matched to B."],
    ["raising refused", [1, 1], true, "B cannot be raised on this system, so levels here can only be matched downward."],
  ] as const)("the warning's detail when %s", (_what, trims, impossible, detail) => {
    const f = facts(-14, -17.2, null, -1);
    const levels = deriveLevels(f, trims, false);
    expect(loudnessWarning(f, levels, AB, impossible)?.detail).toBe(detail);
  });

  it.each([
    [-14, -15.4, false],
    [-14, -15.5, true],
    [-17.5, -16, true],
  ])("%d against %d dB warns: %s", (l0, l1, warns) => {
    const f = facts(l0, l1);
    expect(loudnessWarning(f, deriveLevels(f, [1, 1], false), AB, false) !== null).toBe(warns);
  });

  it("an unknown level compares nothing", () => {
    const f = facts(-14, null, -1, -1);
    const levels = deriveLevels(f, [1, 1], false);
    expect(levels.comparable).toBe(false);
    expect(levels.gap).toBe(0);
    expect(clipsBy(f, levels, 1)).toBe(0);
  });

  it("a silent clip is measured but not comparable, and named as the only silent one", () => {
    const f = facts(-120, -14);
    const video = deriveLevels(f, [1, 1], true);
    expect(video).toMatchObject({ measured: true, comparable: false, gap: 0, onlySilent: 0 });
    expect(loudnessWarning(f, video, AB, false)).toBeNull();
    expect(deriveLevels(facts(-70, -60), [1, 1], true).onlySilent).toBeNull();
    // The sound comparator has no silence rule.
    expect(deriveLevels(f, [1, 1], false).comparable).toBe(true);
  });

  it("names the side matched to only when exactly one trim is untouched", () => {
    expect(deriveLevels(facts(0, 0), [1, 1], false)).toMatchObject({ levelled: false, matchedTo: null });
    expect(deriveLevels(facts(0, 0), [1, 2], false).matchedTo).toBe(0);
    expect(deriveLevels(facts(0, 0), [0.5, 1], false).matchedTo).toBe(1);
    expect(deriveLevels(facts(0, 0), [0.5, 2], false)).toMatchObject({ levelled: true, matchedTo: null });
  });
});
