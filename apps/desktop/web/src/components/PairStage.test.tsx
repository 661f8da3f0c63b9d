import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MediaItem } from "../types";
import { PairStage, stageKind } from "./PairStage";
import { installBridge } from "./testStage";

const item = (id: string, kind: MediaItem["kind"], path = `/m/${id}`, extra: Partial<MediaItem> = {}): MediaItem => ({
  id,
  kind,
  path,
  missing: false,
  ...extra,
});

beforeEach(() => installBridge());
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("stageKind", () => {
  const png = item("p1", "IMAGE", "/a.png");
  const raw = item("r1", "IMAGE", "/a.NEF");
  it.each([
    ["two pictures", png, item("p2", "IMAGE", "/b.jpg"), "IMAGE"],
    ["a picture and a video", png, item("v", "VIDEO"), null],
    ["two documents", item("d1", "DOCUMENT"), item("d2", "DOCUMENT"), null],
    ["two texts", item("t1", "TEXT"), item("t2", "TEXT"), null],
    ["raw pictures without previews", raw, item("r2", "IMAGE", "/b.cr2"), null],
    ["raw pictures with previews", { ...raw, preview: "/c/1.jpg" }, item("r2", "IMAGE", "/b.cr2", { preview: "/c/2.jpg" }), "IMAGE"],
    ["a missing side", item("a1", "AUDIO"), item("a2", "AUDIO", "/x", { missing: true }), null],
    ["an absent side", item("v1", "VIDEO"), null, null],
    ["two recordings", item("a1", "AUDIO"), item("a2", "AUDIO"), "AUDIO"],
    ["two clips", item("v1", "VIDEO"), item("v2", "VIDEO"), "VIDEO"],
  ] as const)("%s", (_what, a, b, want) => expect(stageKind(a, b)).toBe(want));
});

describe("PairStage", () => {
  it("draws the comparator the pair needs, with each side's marks, or nothing", () => {
    const marks = [{ start: 0.1, end: 0.2, note: "intro" }];
    const { container, rerender } = render(
      <PairStage left={item("a1", "AUDIO")} right={item("a2", "AUDIO")} leftLabel="A" rightLabel="B" leftMarks={marks} />,
    );
    expect(screen.getByRole("region", { name: "Sound comparison" })).toBeTruthy();
    rerender(<PairStage left={item("p", "IMAGE", "/a.png")} right={item("v", "VIDEO")} leftLabel="A" rightLabel="B" />);
    expect(container.innerHTML).toBe("");
    rerender(<PairStage left={item("p", "IMAGE", "/a.png")} right={item("q", "IMAGE", "/b.png")} leftLabel="A" rightLabel="B" />);
    expect(screen.getByRole("region", { name: "Picture comparison" })).toBeTruthy();
  });
});
