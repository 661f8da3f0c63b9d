import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { blind, view } from "../state";
import { candidate, decisionView, fakeBridge, resetState } from "../testing/bridge";
import type { DecisionView, RankRow } from "../types";
import { Rank } from "./Rank";

beforeEach(() => resetState());
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

function ranked(rows: RankRow[], more: Partial<DecisionView> = {}): DecisionView {
  const ids = rows.flatMap((r) => r.members);
  const v = decisionView("Chairs", ids.map((id) => candidate(id, { title: `Title ${id}` })), more);
  v.ranking.rows = rows;
  return v;
}

const ROWS: RankRow[] = [
  { from: 1, to: 1, kind: "RESOLVED", members: ["a"] },
  { from: 2, to: 4, kind: "UNRESOLVED", members: ["b", "c", "d"] },
  { from: 5, to: 5, kind: "RESOLVED", members: ["e"] },
];

describe("the ranking screen", () => {
  it("labels positions and bands, with the note of each row's kind", () => {
    fakeBridge({});
    view.value = ranked(ROWS);
    render(<Rank />);
    const labels = [...document.querySelectorAll(".rank-label")].map((e) => e.textContent);
    expect(labels).toEqual(["1", "[2-4]", "5"]);
    expect(screen.getByText("unresolved")).toBeTruthy();
    expect(screen.queryByText(/comparisons? it could already infer/)).toBeNull();
  });

  it("words contradictions by number and names members by letter under blind", () => {
    fakeBridge({});
    const v = ranked(ROWS);
    v.ranking.stats.conflicts = 1;
    view.value = v;
    blind.value = true;
    const { rerender } = render(<Rank />);
    expect(screen.getByText(/^1 contradiction in your choices/)).toBeTruthy();
    expect(screen.queryByText("Title a")).toBeNull();
    expect(screen.getAllByText(/^Candidate [A-E]$/)).toHaveLength(5);
    v.ranking.stats.conflicts = 2;
    view.value = { ...v };
    rerender(<Rank />);
    expect(screen.getByText(/^2 contradictions in your choices/)).toBeTruthy();
  });
});
