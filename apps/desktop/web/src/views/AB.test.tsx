import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { swapSides } from "../blind";
import { pinnedHelp } from "../front";
import { blind, editing, failure, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { Comparison, DecisionView } from "../types";
import { App } from "../App";
import { tab } from "../state";
import { AB } from "./AB";

beforeEach(() => {
  resetState();
  pinnedHelp.value = 0;
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const image = (id: string) => ({ id: `m-${id}`, path: `/p/${id}.png`, kind: "IMAGE" as const, missing: false });

function asking(left: string, right: string, ids: string[] = [left, right]): DecisionView {
  const question: Comparison = { left, right, reason: "UNEXPLORED", expected_gain: 1 };
  return decisionView(
    "Chairs",
    ids.map((id) => candidate(id, { title: `Title ${id}`, media: [image(id)] })),
    { next_question: question },
  );
}

// A canonical pair the page shows the other way round, and one it does not.
function pairSwapped(swapped: boolean): [string, string] {
  for (let i = 0; i < 100; i++) {
    const pair: [string, string] = [`c-${i}`, "c-z"];
    if (swapSides(pair[0], pair[1]) === swapped) return pair;
  }
  throw new Error("no such pair");
}

const key = (k: string, more: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...more });

function core(more: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return fakeBridge({
    history_state: () => ({ undo: null, redo: null }),
    candidate_annotations: () => [],
    comparison_note: () => null,
    ...more,
  });
}

describe("the A/B screen", () => {
  it("records one answer for a held ArrowLeft, before and after the next pair lands", async () => {
    const [l, r] = pairSwapped(false);
    const answer = later();
    const bridge = core({ record_choice: () => answer.promise });
    view.value = asking(l, r, [l, r, "c-x"]);
    render(<AB />);
    key("ArrowLeft");
    key("ArrowLeft", { repeat: true });
    key("ArrowLeft", { repeat: true });
    expect(bridge.calls("record_choice")).toHaveLength(1);
    answer.resolve(asking(l, "c-x", [l, r, "c-x"]));
    await waitFor(() => expect(screen.getByText("Choose A").closest("button")!.disabled).toBe(false));
    key("ArrowLeft", { repeat: true });
    key("ArrowLeft", { repeat: true });
    await flush();
    expect(bridge.calls("record_choice")).toHaveLength(1);
    expect(bridge.calls("record_choice")[0][1]).toMatchObject({ left: l, right: r, winner: l, positionA: l });
  });

  it("sends a swapped pair in canonical order, side A's candidate as positionA and winner", async () => {
    const [l, r] = pairSwapped(true);
    const bridge = core({ record_choice: () => asking(l, r) });
    view.value = asking(l, r);
    render(<AB />);
    key("ArrowLeft");
    await flush();
    const args = bridge.calls("record_choice")[0][1]!;
    expect(args).toMatchObject({ left: l, right: r, winner: r, positionA: r, blind: false, inPlace: false });
    expect((args.sides as { position: string; candidate: string }[]).map((s) => [s.position, s.candidate])).toEqual([
      ["A", r],
      ["B", l],
    ]);
  });

  it("leaves Escape to a pinned explanation, and to an editor in front", async () => {
    const [l, r] = pairSwapped(false);
    const bridge = core({ skip_comparison: () => asking(l, r) });
    view.value = asking(l, r);
    render(<AB />);
    pinnedHelp.value = 1;
    key("Escape");
    pinnedHelp.value = 0;
    editing.value = l;
    key("Escape");
    editing.value = null;
    await flush();
    expect(bridge.calls("skip_comparison")).toHaveLength(0);
    key("Escape");
    await flush();
    expect(bridge.calls("skip_comparison")).toHaveLength(1);
  });

  it("keeps a refused answer's question opened and in place", async () => {
    const [l, r] = pairSwapped(false);
    blind.value = true;
    const bridge = core({
      open_externally: () => null,
      record_choice: () => Promise.reject("candidate c-0 is not part of this decision"),
    });
    view.value = asking(l, r);
    render(<AB />);
    expect(screen.getByText("Opening a file ends blind for this comparison.")).toBeTruthy();
    fireEvent.click(screen.getAllByText("Open file")[0]);
    await waitFor(() => expect(screen.getByText("Blind ended for this comparison.")).toBeTruthy());
    key("ArrowRight");
    await waitFor(() => expect(failure.value).toBe("candidate c-0 is not part of this decision"));
    expect(bridge.calls("record_choice")[0][1]).toMatchObject({ blind: false, inPlace: true, winner: r });
    expect(screen.getByText("Blind ended for this comparison.")).toBeTruthy();
    expect(screen.getByText("Open again")).toBeTruthy();
  });

  it("with no question shows what the comparisons reached, or that there is nothing to compare", () => {
    core();
    const rows = [
      { from: 1, to: 2, kind: "UNRESOLVED" as const, members: [0, 1] },
      { from: 3, to: 3, kind: "RESOLVED" as const, members: [2] },
      { from: 4, to: 6, kind: "UNRESOLVED" as const, members: [3, 4, 5] },
    ];
    const v = decisionView("Chairs", ["a", "b", "c", "d", "e", "f"].map((id) => candidate(id)));
    v.ranking.goal = { goal: "shortlist", k: 3 };
    v.ranking.rows = rows;
    view.value = v;
    const { unmount } = render(<AB />);
    expect(screen.getByText("Your shortlist is ready.")).toBeTruthy();
    unmount();
    view.value = decisionView(
      "Chairs",
      Array.from({ length: 10 }, (_, i) => candidate(`c${i}`, { archived: i > 0 })),
    );
    render(<AB />);
    expect(screen.getByText("Nothing to compare yet.")).toBeTruthy();
  });

  it("draws the lists of a different pair only while that panel is open, keeping what was chosen", async () => {
    core({ record_choice: () => asking("c-y", "c-z", ["c-x", "c-y", "c-z"]) });
    view.value = asking("c-x", "c-y", ["c-x", "c-y", "c-z"]);
    render(<AB />);
    const panel = document.querySelector("details.pick-disclosure") as HTMLDetailsElement;
    const toggle = async (open: boolean) => {
      panel.open = open;
      fireEvent(panel, new Event("toggle"));
      await flush();
    };
    const first = () => screen.queryByLabelText("First candidate") as HTMLSelectElement | null;
    expect(first()).toBeNull();
    await toggle(true);
    expect([...first()!.options].map((o) => o.value)).toEqual(["", "c-x", "c-y", "c-z"]);
    fireEvent.change(first()!, { target: { value: "c-z" } });
    await toggle(false);
    expect(first()).toBeNull();
    // A judgement lands a new view while the panel is closed.
    fireEvent.click(screen.getByText("Choose A"));
    await waitFor(() => expect(view.value!.next_question!.left).toBe("c-y"));
    expect(first()).toBeNull();
    await toggle(true);
    expect(first()!.value).toBe("c-z");
  });
});

// The whole window on the A/B screen, asking the pair (l, r).
function inTheFrame(l: string, r: string) {
  const bridge = core({
    this_instance: () => ({ name: "Ada", id: "id-1" }),
    list_decisions: () => [{ id: "dec-1", name: "Chairs", candidates: 2, archived: false }],
    decision_view: () => asking(l, r),
    derive_previews: () => 0,
    undo_last: () => asking(l, r),
    record_choice: () => asking(l, r),
  });
  tab.value = "ab";
  render(<App />);
  return bridge;
}

describe("the A/B screen in the frame", () => {
  it("leaves Ctrl-Z and the arrows inside the note's text area to the text", async () => {
    const [l, r] = pairSwapped(false);
    const bridge = inTheFrame(l, r);
    const area = await screen.findByLabelText("Note on this comparison");
    fireEvent.keyDown(area, { key: "z", ctrlKey: true });
    fireEvent.keyDown(area, { key: "ArrowLeft" });
    await flush();
    expect(bridge.calls("undo_last")).toHaveLength(0);
    expect(bridge.calls("record_choice")).toHaveLength(0);
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await flush();
    expect(bridge.calls("undo_last")).toHaveLength(1);
  });
  it("answers ArrowLeft after the Blind box was clicked, blind", async () => {
    const [l, r] = pairSwapped(false);
    const bridge = inTheFrame(l, r);
    await screen.findByText("Choose A");
    const box = screen.getByLabelText("Blind") as HTMLInputElement;
    fireEvent.click(box);
    box.focus();
    await waitFor(() => expect(blind.value).toBe(true));
    fireEvent.keyDown(box, { key: "ArrowLeft" });
    await flush();
    expect(bridge.calls("record_choice")).toHaveLength(1);
    expect(bridge.calls("record_choice")[0][1]).toMatchObject({ winner: l, blind: true });
  });
});
