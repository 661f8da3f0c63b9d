import { beforeEach, describe, expect, it } from "vitest";
import {
  coverageOf,
  coverageTick,
  noteCoverage,
  noteSeen,
  resetCoverage,
  sideViewing,
} from "./coverage";

beforeEach(() => resetCoverage());

describe("the coverage registry", () => {
  it("keeps the furthest point reached, clamped, and seen once set", () => {
    noteCoverage("m-1", 0.6);
    noteCoverage("m-1", 0); // rewound: the furthest point stands
    noteSeen("m-1");
    expect(coverageOf("m-1")).toEqual({ coverage: 0.6, seen: true });
    noteCoverage("m-2", 1.7);
    noteCoverage("m-3", -1);
    expect(coverageOf("m-2").coverage).toBe(1);
    expect(coverageOf("m-3")).toEqual({ coverage: 0, seen: true });
    expect(coverageOf("never")).toEqual({ coverage: 0, seen: false });
  });

  it("counts changes only, and forgets everything on reset", () => {
    const before = coverageTick.value;
    noteCoverage("m-1", 0.5);
    noteCoverage("m-1", 0.4);
    expect(coverageTick.value).toBe(before + 1);
    resetCoverage();
    expect(coverageTick.value).toBe(before + 2);
    expect(coverageOf("m-1")).toEqual({ coverage: 0, seen: false });
  });
});

describe("sideViewing", () => {
  it("is what the judgement carries: items in stored order and their mean", () => {
    noteCoverage("pic-1", 1);
    noteSeen("song");
    const side = sideViewing("A", {
      id: "cand-1",
      content: "ignored when there is media",
      media: [
        { id: "pic-1", kind: "IMAGE" },
        { id: "pic-2", kind: "IMAGE" },
        { id: "song", kind: "AUDIO" },
      ],
    });
    expect(JSON.stringify(side)).toBe(
      '{"position":"A","candidate":"cand-1","coverage":0.3333333333333333,"items":[' +
        '{"media":"pic-1","kind":"IMAGE","coverage":1,"seen":true},' +
        '{"media":"pic-2","kind":"IMAGE","coverage":0,"seen":false},' +
        '{"media":"song","kind":"AUDIO","coverage":0,"seen":true}]}',
    );
  });

  it("a side with two pictures of which only the first was on stage reads 0.5", () => {
    noteCoverage("p1", 1);
    const side = sideViewing("B", {
      id: "c",
      media: [
        { id: "p1", kind: "IMAGE" },
        { id: "p2", kind: "IMAGE" },
      ],
    });
    expect(side.coverage).toBe(0.5);
  });

  it("a text candidate is keyed by its own id; one with nothing has no items", () => {
    noteCoverage("cand-t", 1);
    expect(sideViewing("A", { id: "cand-t", content: " words ", media: [] }).items).toEqual([
      { media: "cand-t", kind: "TEXT", coverage: 1, seen: true },
    ]);
    expect(sideViewing("B", { id: "cand-e", content: "  ", media: [] })).toEqual({
      position: "B",
      candidate: "cand-e",
      coverage: 0,
      items: [],
    });
  });
});
