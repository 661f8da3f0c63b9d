import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { blind, failure, notice, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { DecisionView, RankRow } from "../types";
import { Rank } from "./Rank";

beforeEach(() => resetState());
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

// Rows written with their members' ids, sent as the core sends them: by their places in the
// candidates, ascending by id.
type Named = Omit<RankRow, "members"> & { members: string[] };
function ranked(rows: Named[], more: Partial<DecisionView> = {}): DecisionView {
  const ids = rows.flatMap((r) => r.members).sort();
  const v = decisionView("Chairs", ids.map((id) => candidate(id, { title: `Title ${id}` })), more);
  v.ranking.rows = rows.map((r) => ({ ...r, members: r.members.map((id) => ids.indexOf(id)) }));
  return v;
}

const ROWS: Named[] = [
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

  it("asks before omitting originals, then says what was packed", async () => {
    const bridge = fakeBridge({
      render_originals: () => ({ temp: "/w/t.zip", suggested: "Chairs.zip", count: 3, expected: 5 }),
      commit_export: (a) => ({ path: a.destination, count: 3 }),
    });
    bridge.service.mockImplementation(async (name: string) =>
      name === "documents_dir" ? "/home/ada/Documents" : name === "confirm_dialog" ? true : "/home/ada/Chairs.zip",
    );
    view.value = ranked(ROWS);
    render(<Rank />);
    fireEvent.click(screen.getByText("Available originals"));
    await waitFor(() =>
      expect(notice.value).toBe("Packed 3 of 5 available original files into /home/ada/Chairs.zip; 2 omitted"),
    );
    const confirm = bridge.service.mock.calls.find(([n]) => n === "confirm_dialog")!;
    expect(confirm[1]).toMatchObject({
      message:
        "3 of 5 original files are available on this computer. 2 unavailable files will be omitted. Files held only by connected participants are not fetched.",
      title: "Export available originals?",
      kind: "warning",
    });
    const save = bridge.service.mock.calls.find(([n]) => n === "save_dialog")!;
    expect(save[1]).toMatchObject({ defaultPath: "/home/ada/Documents/Chairs.zip" });
  });

  it("discards a render whose save is cancelled, and says nothing", async () => {
    const bridge = fakeBridge({
      render_document: () => ({ temp: "/w/t.pdf", suggested: "Chairs.pdf", count: 1, expected: 1 }),
      discard_export: () => null,
    });
    bridge.service.mockImplementation(async () => null);
    view.value = ranked(ROWS);
    render(<Rank />);
    fireEvent.click(screen.getByText("PDF"));
    await waitFor(() => expect(bridge.calls("discard_export")).toHaveLength(1));
    await flush();
    expect(bridge.calls("discard_export")[0][1]).toEqual({ temp: "/w/t.pdf" });
    expect(notice.value).toBeNull();
    expect(failure.value).toBeNull();
    expect((screen.getByText("PDF") as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows each stage of a report while it renders, and none beside the save dialog", async () => {
    const held = later();
    const bridge = fakeBridge({
      render_document: () => held.promise,
      commit_export: (a) => ({ path: a.destination, count: 1 }),
    });
    let beside: string | null = null;
    bridge.service.mockImplementation(async (name: string) => {
      if (name === "save_dialog") beside = document.querySelector(".export-progress")?.textContent ?? "";
      return name === "documents_dir" ? null : "/tmp/Chairs.md";
    });
    view.value = ranked(ROWS);
    render(<Rank />);
    fireEvent.click(screen.getByText("Export report"));
    await waitFor(() => expect(bridge.calls("render_document")).toHaveLength(1));
    bridge.emit("export_progress", { stage: "reading", done: 0, total: 0 });
    await screen.findByText("Reading the comparison");
    expect((screen.getByText("CSV") as HTMLButtonElement).disabled).toBe(true);
    bridge.emit("export_progress", { stage: "composing", done: 0, total: 0 });
    await screen.findByText("Composing the report");
    bridge.emit("export_progress", { stage: "done", done: 1, total: 1 });
    await waitFor(() => expect(screen.queryByText("Composing the report")).toBeNull());
    held.resolve({ temp: "/w/t.md", suggested: "Chairs.md", count: 1, expected: 1 });
    await waitFor(() => expect(notice.value).toBe("Exported to /tmp/Chairs.md"));
    expect(beside).toBe("");
    expect(bridge.calls("render_document")[0][1]).toMatchObject({ format: "markdown" });
    const save = bridge.service.mock.calls.find(([n]) => n === "save_dialog")!;
    expect(save[1]).toMatchObject({ defaultPath: "Chairs.md", filters: [{ name: "Markdown", extensions: ["md"] }] });
  });

  it("prints with an indeterminate bar", async () => {
    const held = later();
    const bridge = fakeBridge({ render_document: () => held.promise, discard_export: () => null });
    view.value = ranked(ROWS);
    render(<Rank />);
    fireEvent.click(screen.getByText("PDF"));
    await waitFor(() => expect(bridge.calls("render_document")).toHaveLength(1));
    bridge.emit("export_progress", { stage: "pages", done: 0, total: 0 });
    await screen.findByText("Printing");
    expect(document.querySelector(".export-progress progress")!.hasAttribute("value")).toBe(false);
    held.resolve({ temp: "/w/t.pdf", suggested: "Chairs.pdf", count: 1, expected: 1 });
    await waitFor(() => expect(bridge.calls("discard_export")).toHaveLength(1));
  });

  it("says a one-file archive in the singular without asking first", async () => {
    const bridge = fakeBridge({
      render_originals: () => ({ temp: "/w/t.zip", suggested: "Chairs originals.zip", count: 1, expected: 1 }),
      commit_export: (a) => ({ path: a.destination, count: 1 }),
    });
    bridge.service.mockImplementation(async (name: string) => (name === "save_dialog" ? "/tmp/o.zip" : null));
    view.value = ranked(ROWS);
    render(<Rank />);
    fireEvent.click(screen.getByText("Available originals"));
    await waitFor(() => expect(notice.value).toBe("Packed all 1 original file into /tmp/o.zip"));
    expect(bridge.service.mock.calls.some(([n]) => n === "confirm_dialog")).toBe(false);
    expect(bridge.calls("render_originals")[0][1]).toMatchObject({ limit: null });
  });

  it("hides the export group under the evidence layers lens", async () => {
    fakeBridge({ layered_view: () => new Promise(() => {}) });
    view.value = ranked(ROWS);
    render(<Rank />);
    expect(screen.getByText("PDF")).toBeTruthy();
    fireEvent.click(screen.getByText("Evidence layers"));
    await waitFor(() => expect(screen.queryByText("PDF")).toBeNull());
  });

  it("offers no originals while nothing is placed", () => {
    fakeBridge({});
    view.value = ranked([]);
    render(<Rank />);
    expect((screen.getByText("Available originals") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("a ranking that does not order what it shows", () => {
  const wide: Named[] = [{ from: 1, to: 6, kind: "CONFLICTED", members: ["a", "b", "c", "d", "e", "f"] }];

  it("names the circle, the band it holds and what settles it, and why no winner is named", () => {
    fakeBridge({});
    const v = ranked(wide);
    v.ranking.goal = { goal: "pick_one" };
    v.ranking.status = { status: "CYCLIC" };
    v.ranking.stats.conflicts = 1;
    v.ranking.stats.unresolved_pairs = 9;
    v.ranking.conflicts = [{ kind: "CYCLE", members: ["a", "b", "c"], edges: [], within_one_party: false }];
    view.value = v;
    render(<Rank />);
    const words = screen.getByLabelText("Why the order is missing").textContent;
    expect(words).toContain(
      "Title a, Title b and Title c beat one another in a circle, so none of them can be placed above the others. They share [1-6], with everything the circle reaches.",
    );
    expect(words).toContain("Change or withdraw one of those answers in History");
    expect(words).toContain(
      "No winner yet: none of the 6 candidates at the top has beaten every other, directly or through a chain.",
    );
  });

  it.each([
    [1, "1 pair has no answer that orders them, directly or through a chain, so 3 candidates share [2-4]."],
    [5, "5 pairs have no answer that orders them, directly or through a chain, so 3 candidates share [2-4]."],
  ])("says how many pairs are open (%i) and where", (pairs, want) => {
    fakeBridge({});
    const v = ranked(ROWS);
    v.ranking.stats.unresolved_pairs = pairs;
    view.value = v;
    render(<Rank />);
    expect(screen.getByLabelText("Why the order is missing").textContent).toContain(want);
    expect(screen.getByText(/Answer more pairs on the A\/B screen/)).toBeTruthy();
  });

  it("says nothing over a settled order, and names no one under blind", () => {
    fakeBridge({});
    const settled = ranked([
      { from: 1, to: 1, kind: "RESOLVED", members: ["a"] },
      { from: 2, to: 2, kind: "RESOLVED", members: ["b"] },
    ]);
    settled.ranking.status = { status: "TOTAL_ORDER" };
    view.value = settled;
    const { unmount } = render(<Rank />);
    expect(screen.queryByLabelText("Why the order is missing")).toBeNull();
    unmount();
    const v = ranked(wide);
    v.ranking.conflicts = [{ kind: "CYCLE", members: ["a", "b"], edges: [], within_one_party: false }];
    view.value = v;
    blind.value = true;
    render(<Rank />);
    expect(screen.getByLabelText("Why the order is missing").textContent).toMatch(/^Candidate [A-F] and Candidate [A-F] beat/);
  });
});
