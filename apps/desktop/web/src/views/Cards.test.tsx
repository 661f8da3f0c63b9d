import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { editing, failure, filters, NO_FILTERS, selected, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, resetState } from "../testing/bridge";
import type { AttributeValue } from "../types";
import { Cards } from "./Cards";

beforeEach(() => {
  resetState();
  filters.value = { ...NO_FILTERS };
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const extracted = (text: string): AttributeValue => ({
  value: { type: "text", value: text },
  source: "EXTRACTED",
  source_ref: "brief.pdf:3",
  provenance: null,
  confidence: 0.9,
  review_state: "UNREVIEWED",
  user_override: null,
});

describe("the candidate editor", () => {
  it("sends only what changed, then reads the view and closes", async () => {
    const oak = candidate("c-oak", {
      title: "Oak",
      notes: "sturdy",
      content: "Solid oak.",
      attributes: [
        ["lead_time", extracted("6 weeks")],
        ["size", { ...extracted("1 MB"), source: "IMPORTED" }],
      ],
    });
    const v = decisionView("Chairs", [oak]);
    const bridge = fakeBridge({
      update_candidate: () => v,
      set_text_attribute: () => v,
      decision_view: () => v,
      history_state: () => ({ undo: null, redo: null }),
    });
    view.value = v;
    editing.value = "c-oak";
    render(<Cards />);
    fireEvent.input(screen.getByLabelText("Your notes"), { target: { value: "sturdy, heavy" } });
    fireEvent.input(screen.getByPlaceholderText("e.g. lead_time"), { target: { value: "  seat   Height " } });
    fireEvent.input(screen.getByPlaceholderText("e.g. 6 weeks"), { target: { value: " 45 cm " } });
    fireEvent.click(screen.getByText("Save"));
    await waitFor(() => expect(editing.value).toBeNull());
    expect(bridge.calls("update_candidate")[0][1]).toMatchObject({
      candidate: "c-oak",
      title: "Oak",
      subtitle: null,
      notes: "sturdy, heavy",
      content: "Solid oak.",
    });
    // The untouched extracted value and the value read from the file are not written.
    expect(bridge.calls("set_text_attribute").map(([, a]) => [a!.key, a!.text])).toEqual([["seat_Height", "45 cm"]]);
    expect(bridge.calls("decision_view")).toHaveLength(1);
  });

  it("refuses an empty title before sending anything", async () => {
    const bridge = fakeBridge({});
    view.value = decisionView("Chairs", [candidate("c-oak", { title: "Oak" })]);
    editing.value = "c-oak";
    render(<Cards />);
    fireEvent.input(screen.getByLabelText("Title"), { target: { value: "   " } });
    fireEvent.click(screen.getByText("Save"));
    await flush();
    expect(failure.value).toBe("A candidate needs a title.");
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(editing.value).toBe("c-oak");
  });
});

describe("the cards screen", () => {
  it("renames the comparison once for an Enter, and not at all for Escape", async () => {
    const v = decisionView("Chairs", [candidate("a")]);
    const bridge = fakeBridge({ rename_decision: () => v, history_state: () => ({ undo: null, redo: null }) });
    view.value = v;
    render(<Cards />);
    fireEvent.click(screen.getByText("Chairs"));
    const field = screen.getByLabelText("Comparison name");
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.click(screen.getByText("Chairs"));
    fireEvent.input(screen.getByLabelText("Comparison name"), { target: { value: "  Dining chairs " } });
    fireEvent.keyDown(screen.getByLabelText("Comparison name"), { key: "Enter" });
    await flush();
    expect(bridge.calls("rename_decision").map(([, a]) => a!.name)).toEqual(["Dining chairs"]);
  });

  it("offers Reset only with two filters, and Restore for a selection wholly archived", () => {
    fakeBridge({});
    view.value = decisionView("Chairs", [
      candidate("a", { title: "Item 10", archived: true }),
      candidate("b", { title: "Item 2", archived: true }),
      candidate("c", { title: "Item 1" }),
    ]);
    filters.value = { text: "item", newOnly: false };
    const { rerender } = render(<Cards />);
    expect(screen.queryByText("Reset")).toBeNull();
    filters.value = { text: "item", newOnly: true };
    selected.value = new Set(["a", "b"]);
    rerender(<Cards />);
    expect(screen.getByText("Reset")).toBeTruthy();
    expect(screen.getByText("Restore 2")).toBeTruthy();
    selected.value = new Set(["a", "c"]);
    rerender(<Cards />);
    expect(screen.getByText("Archive 2")).toBeTruthy();
  });

  it("shows the drop zone when every card is archived, and the button brings them back", () => {
    fakeBridge({});
    view.value = decisionView("Chairs", [candidate("a", { title: "Oak", archived: true })]);
    render(<Cards />);
    expect(screen.getByText("Drop a document or folder here.")).toBeTruthy();
    fireEvent.click(screen.getByText("Show archived (1)"));
    expect(screen.getByText("Oak")).toBeTruthy();
    expect(screen.getByText("Restore")).toBeTruthy();
  });
});
