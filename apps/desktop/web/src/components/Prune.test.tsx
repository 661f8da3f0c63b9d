import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { proposal } from "../front";
import { decisions, failure, notice, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { Candidacy, Proposal } from "../types";
import { isDuplicate, Prune, whereFrom } from "./Prune";
import { NO_LONGER_HELD } from "./proposing";

function candidacy(id: string, title: string, more: Partial<Candidacy> = {}): Candidacy {
  return {
    id,
    title,
    extract: `${title} is on the high street.`,
    document: "shops.md",
    sheet: null,
    line_start: 5,
    line_end: 7,
    state: "ACCEPTED",
    listed: false,
    ...more,
  };
}

function proposed(candidates: Candidacy[], listed: string[] = []): Proposal {
  return { reading: "/d/shops.md#1", decision: "dec-a", listed, candidates, unread: [] };
}

const TEN = Array.from({ length: 10 }, (_, i) => candidacy(`0:${i}`, `Shop ${i + 1}`));

// Three names listed: two found, one missing; two headings nobody listed.
const LISTED = proposed(
  [
    candidacy("0:0", "Halworth", { listed: true }),
    candidacy("0:1", "Opening hours"),
    candidacy("0:2", "Bexmoor", { listed: true }),
    candidacy("0:3", "Parking"),
    candidacy("0:4", "Marchbank", { listed: true, extract: "", state: "NEEDS_REVIEW", line_start: 0, line_end: 0 }),
  ],
  ["Halworth", "Bexmoor", "Marchbank"],
);

const mainButton = () => screen.getByRole("button", { name: /^(Read the document|Nothing left|Reading the)/ }) as HTMLButtonElement;
const groupTitles = () => Array.from(document.querySelectorAll(".prune-group h3")).map((h) => h.textContent?.replace(/\?$/, ""));

beforeEach(() => {
  resetState();
  decision.value = "dec-a";
  view.value = decisionView("Shops", [candidate("c1")]);
  decisions.value = [{ id: "dec-a", name: "Shops" } as (typeof decisions.value)[number]];
});
afterEach(() => {
  cleanup();
  proposal.value = null;
  delete window.__PARIMONDE__;
});

describe("the prune's words", () => {
  it("shows ten candidates of one document under Found, without the document on each row", () => {
    proposal.value = proposed(TEN);
    render(<Prune />);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("10 candidates in shops.md");
    expect(screen.getByText("Read into Shops.")).toBeTruthy();
    expect(screen.getByText("Check the candidates read from the document's subheadings.")).toBeTruthy();
    expect(groupTitles()).toEqual(["Found"]);
    expect(screen.getAllByText("lines 5-7")).toHaveLength(10);
    expect(mainButton().textContent).toBe("Read the document into 10 candidates");
  });

  it("starts a list's unlisted headings removed and shows the missing names first", () => {
    proposal.value = LISTED;
    render(<Prune />);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("3 names against shops.md");
    expect(screen.getByText("Check the document's subheadings against your candidate list.")).toBeTruthy();
    expect(groupTitles()).toEqual([
      "1 you listed that the document does not mention",
      "2 found in the documents",
      "2 in the documents that you did not list",
    ]);
    expect(screen.getByText("Nothing in the documents is written under this name.")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Bring back" })).toHaveLength(2);
    expect(mainButton().textContent).toBe("Read the document into 3 candidates");
    // A listed name taken out moves to its own group; "Keep all" brings everything back.
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
    expect(groupTitles()).toEqual([
      "2 found in the documents",
      "2 in the documents that you did not list",
      "1 removed from your list",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Keep all" }));
    expect(mainButton().textContent).toBe("Read the document into 5 candidates");
  });

  it("counts several documents, and names the one the reading was started in when it is not on screen", () => {
    decision.value = "dec-b";
    proposal.value = proposed([
      candidacy("0:0", "Halworth", { state: "NEEDS_REVIEW" }),
      candidacy("1:0", "Bexmoor", { document: "notes.md", sheet: "Prices", line_start: 4, line_end: 4 }),
    ]);
    render(<Prune />);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("2 candidates across 2 documents");
    expect(
      screen.getByText(
        "Read into Shops. That is not the comparison on screen. The reading was started there, so that is where the candidates go.",
      ),
    ).toBeTruthy();
    expect(groupTitles()).toEqual(["1 needs review", "1 found"]);
    expect(screen.getByText("notes.md · Prices, row 4")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove all 1 needing review" }));
    expect(groupTitles()).toEqual(["Found", "1 removed"]);
    expect((screen.getByRole("button", { name: "Remove all needing review" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("has nothing left to add when every row is removed", () => {
    proposal.value = proposed(TEN.slice(0, 2));
    render(<Prune />);
    for (const b of screen.getAllByRole("button", { name: "Remove" })) fireEvent.click(b);
    expect(mainButton().textContent).toBe("Nothing left to add");
    expect(mainButton().disabled).toBe(true);
  });

  it.each([
    [{ line_start: 4, line_end: 4 }, false, "line 4"],
    [{ line_start: 4, line_end: 9 }, false, "lines 4-9"],
    [{ line_start: 0, line_end: 0 }, false, ""],
    [{ line_start: 0, line_end: 0 }, true, "shops.md"],
    [{ sheet: "Prices", line_start: 3, line_end: 3 }, true, "shops.md · Prices, row 3"],
  ])("places %o (several documents: %s) as %j", (more, several, want) => {
    expect(whereFrom(candidacy("0:0", "Halworth", more), several)).toBe(want);
  });
});

describe("adding a name", () => {
  it("refuses a standing title in another case, allows a removed one, and adds on Enter", () => {
    proposal.value = proposed([candidacy("0:0", "Halworth"), candidacy("0:1", "Bexmoor")]);
    render(<Prune />);
    const box = screen.getByPlaceholderText("Name a candidate the reading missed") as HTMLInputElement;
    const addButton = () => screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;
    expect(addButton().disabled).toBe(true);
    fireEvent.input(box, { target: { value: "  HALWORTH " } });
    expect(screen.getByText(/^That name is already in the list above/)).toBeTruthy();
    expect(addButton().disabled).toBe(true);
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
    expect(screen.queryByText(/^That name is already in the list above/)).toBeNull();
    fireEvent.keyDown(box, { key: "Enter" });
    expect(screen.getByText("HALWORTH")).toBeTruthy();
    expect(box.value).toBe("");
    fireEvent.input(box, { target: { value: "halworth" } });
    expect(addButton().disabled).toBe(true);
    expect(mainButton().textContent).toBe("Read the document into 2 candidates");
  });

  it.each([
    ["Marchbank", ["marchbank"], [], true],
    [" bexmoor", [], ["Bexmoor "], true],
    ["Marchbank", [], ["Bexmoor"], false],
  ])("%j with added %j and standing %j is a duplicate: %s", (draft, added, titles, want) => {
    const standing = titles.map((t, i) => candidacy(`0:${i}`, t));
    expect(isDuplicate(draft, added, standing)).toBe(want);
  });
});

describe("keeping", () => {
  const keepBridge = (keep: () => unknown, more: Record<string, (args: Record<string, unknown>) => unknown> = {}) =>
    fakeBridge({
      keep_candidates: keep,
      list_decisions: () => decisions.value,
      history_state: () => ({ undo: "Read 2 candidates from a document", redo: null }),
      decision_view: () => decisionView("Shops", [candidate("c1"), candidate("c2")]),
      ...more,
    });

  it("sends one keep for a double press and lands its view", async () => {
    const answer = later();
    const bridge = keepBridge(() => answer.promise);
    proposal.value = proposed(TEN.slice(0, 3));
    render(<Prune />);
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[1]);
    fireEvent.input(screen.getByPlaceholderText("Name a candidate the reading missed"), { target: { value: "Marchbank" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    // Both presses land before the page draws the greyed button again.
    const button = mainButton();
    act(() => {
      button.click();
      button.click();
    });
    await flush();
    expect(bridge.calls("keep_candidates")).toHaveLength(1);
    expect(bridge.calls("keep_candidates")[0][1]).toEqual({ reading: "/d/shops.md#1", keep: ["0:0", "0:2"], add: ["Marchbank"] });
    expect(mainButton().textContent).toBe("Reading the document…");
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(proposal.value).not.toBeNull();
    const landed = decisionView("Shops", ["c1", "c2", "c3", "c4"].map((id) => candidate(id)));
    answer.resolve({ view: landed, unread: [] });
    await waitFor(() => expect(proposal.value).toBeNull());
    expect(view.value).toBe(landed);
    expect(notice.value).toBe("Read 3 candidates out of the document");
    expect(failure.value).toBeNull();
    expect(document.querySelector(".prune")).toBeNull();
  });

  it("says when nothing was added", async () => {
    keepBridge(() => ({ view: decisionView("Shops", [candidate("c1")]), unread: [] }));
    proposal.value = proposed(TEN.slice(0, 1));
    render(<Prune />);
    fireEvent.click(mainButton());
    await waitFor(() => expect(notice.value).toBe("Nothing was added from that document"));
  });

  it("does not land an answer after another decision was opened", async () => {
    const answer = later();
    keepBridge(() => answer.promise);
    proposal.value = proposed(TEN.slice(0, 2));
    render(<Prune />);
    fireEvent.click(mainButton());
    await flush();
    decision.value = "dec-b";
    const other = decisionView("Other");
    view.value = other;
    answer.resolve({ view: decisionView("Shops", [candidate("c1"), candidate("c2")]), unread: [] });
    await waitFor(() => expect(notice.value).toBe("Read into Shops, where the reading was started"));
    expect(view.value).toBe(other);
    expect(proposal.value).toBeNull();
  });

  it("keeps the dialog after a refusal, re-reads the view, and closes once the reading is gone", async () => {
    let refusal = "added \u201cShop 1\u201d, but the passages of shops.md were not recorded: database error: disk full";
    const bridge = keepBridge(() => Promise.reject({ code: "internal", sentence: refusal }));
    proposal.value = proposed(TEN.slice(0, 2));
    render(<Prune />);
    fireEvent.input(screen.getByPlaceholderText("Name a candidate the reading missed"), { target: { value: "Marchbank" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.click(mainButton());
    await waitFor(() => expect(failure.value).toBe(refusal));
    expect(bridge.calls("decision_view")).toHaveLength(1);
    expect(view.value?.candidates).toHaveLength(2);
    expect(proposal.value).not.toBeNull();
    expect(screen.getByText("Marchbank")).toBeTruthy();
    expect(mainButton().disabled).toBe(false);

    refusal = NO_LONGER_HELD;
    fireEvent.click(mainButton());
    await waitFor(() => expect(proposal.value).toBeNull());
    expect(failure.value).toBe(NO_LONGER_HELD);
    expect(bridge.calls("keep_candidates")).toHaveLength(2);
  });

  it("abandons on Escape and on Cancel without a call", () => {
    const bridge = keepBridge(() => ({}));
    proposal.value = proposed(TEN.slice(0, 2));
    render(<Prune />);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(proposal.value).toBeNull();
    proposal.value = proposed(TEN.slice(0, 2));
    return flush().then(() => {
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(proposal.value).toBeNull();
      expect(bridge.invoke).not.toHaveBeenCalled();
    });
  });
});
