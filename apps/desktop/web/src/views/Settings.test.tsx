import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { blindByDefault, decisions, view } from "../state";
import { candidate, decisionView, fakeBridge, flush, resetState } from "../testing/bridge";
import type { AttributeValue, MediaItem } from "../types";
import { Preferences, reach, Settings, toggledCardKeys, toggledPairing } from "./Settings";

const m = (path: string, kind: MediaItem["kind"], more: Partial<MediaItem> = {}): MediaItem => ({
  id: path,
  path,
  kind,
  ...more,
});
const fact: AttributeValue = {
  value: { type: "text", value: "x" },
  source: "USER",
  source_ref: null,
  provenance: null,
  confidence: null,
  review_state: "CONFIRMED",
  user_override: null,
};

beforeEach(() => {
  resetState();
  decision.value = "dec-a";
  decisions.value = [{ id: "dec-a", name: "Chairs", candidates: 2, archived: false }];
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("item pairing", () => {
  it("keeps the fixed order when ticking and the current order when unticking", () => {
    expect(toggledPairing(["by_name"], "by_index")).toEqual(["by_name", "by_index"]);
    expect(toggledPairing(["by_index"], "by_name")).toEqual(["by_name", "by_index"]);
    expect(toggledPairing(["by_index", "by_name"], "by_index")).toEqual(["by_name"]);
  });

  it("counts every item position of every ordered pair", () => {
    const a = candidate("a", { media: [m("/a/x.jpg", "IMAGE"), m("/a/y.jpg", "IMAGE"), m("/a/z.wav", "AUDIO")] });
    const b = candidate("b", { media: [m("/b/x.png", "IMAGE"), m("/b/q.wav", "AUDIO")] });
    expect(reach("by_index", [a, b])).toEqual({ matched: 4, total: 5 });
    expect(reach("by_name", [a, b])).toEqual({ matched: 2, total: 5 });
  });

  it("says there is nothing to pair when candidates hold one file each", () => {
    fakeBridge({});
    view.value = decisionView("Chairs", [
      candidate("a", { media: [m("/a.jpg", "IMAGE")] }),
      candidate("b", { media: [m("/b.jpg", "IMAGE")] }),
    ]);
    render(<Settings />);
    expect(screen.getByText(/^Nothing to pair\./)).toBeTruthy();
    expect(screen.queryByRole("checkbox", { name: "Same position" })).toBeNull();
  });
});

describe("facts on cards", () => {
  it("sends every fact but one, then none for all of them", () => {
    const all = ["price", "size", "colour"];
    expect(toggledCardKeys([], all, "size")).toEqual(["price", "colour"]);
    expect(toggledCardKeys(["price", "colour"], all, "size")).toEqual([]);
    expect(toggledCardKeys(["size"], all, "size")).toEqual([]);
  });

  it("sends the choice through the core and lands the answer", async () => {
    const b = fakeBridge({
      set_card_keys: (a) => decisionView("Chairs", view.value!.candidates, { card_keys: a.keys as string[] }),
      history_state: () => ({ undo: null, redo: null }),
    });
    view.value = decisionView("Chairs", [candidate("a", { attributes: [["price", fact], ["size", fact]] })]);
    render(<Settings />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Size" }));
    await waitFor(() => expect(view.value?.card_keys).toEqual(["price"]));
    expect(b.calls("set_card_keys")[0][1]).toEqual({ decision: "dec-a", keys: ["price"], held: 0 });
    fireEvent.click(await screen.findByRole("button", { name: "Show every fact" }));
    await waitFor(() => expect(view.value?.card_keys).toEqual([]));
  });
});

describe("what is here", () => {
  it("counts files by kind, a missing one still under its kind", () => {
    fakeBridge({});
    view.value = decisionView("Chairs", [
      candidate("a", {
        media: [
          m("/1.jpg", "IMAGE"),
          m("/2.jpg", "IMAGE"),
          m("/3.jpg", "IMAGE", { missing: true }),
          m("/4.jpg", "IMAGE"),
          m("/b.pdf", "DOCUMENT"),
        ],
      }),
    ]);
    render(<Settings />);
    const facts = [...document.querySelectorAll(".facts dt")].map((dt) => [
      dt.textContent,
      dt.nextElementSibling?.textContent,
    ]);
    expect(facts).toEqual([
      ["Candidates", "1"],
      ["Files", "5"],
      ["Video", "0"],
      ["Audio", "0"],
      ["Image", "4"],
      ["Text", "0"],
      ["Other", "1"],
      ["Missing", "1 moved or deleted since import"],
    ]);
  });

  it("shows only candidates and files without files", () => {
    fakeBridge({});
    view.value = decisionView("Chairs", [candidate("a")]);
    render(<Settings />);
    expect([...document.querySelectorAll(".facts dt")].map((d) => d.textContent)).toEqual(["Candidates", "Files"]);
  });
});

describe("the name", () => {
  it("renames only for a new, non-blank name", async () => {
    const b = fakeBridge({
      rename_decision: (a) => decisionView(String(a.name)),
      list_decisions: () => decisions.value,
      history_state: () => ({ undo: null, redo: null }),
    });
    view.value = decisionView("Chairs");
    render(<Settings />);
    const field = screen.getByRole("textbox", { name: "Name" });
    fireEvent.focusOut(field);
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.focusOut(field);
    await flush();
    expect(b.calls("rename_decision")).toHaveLength(0);
    fireEvent.input(field, { target: { value: " Dining chairs " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.focusOut(field);
    await flush();
    expect(b.calls("rename_decision")).toEqual([["rename_decision", { decision: "dec-a", name: "Dining chairs", held: 0 }]]);
  });
});

describe("the application settings", () => {
  it("stores blind by default and shows the version", async () => {
    fakeBridge({ app_version: () => "1.0.3" });
    render(<Preferences />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Start blind" }));
    expect(blindByDefault.value).toBe(true);
    expect(localStorage.getItem("parimonde.blind-by-default")).toBe("on");
    await screen.findByText("Parimonde 1.0.3");
  });
});
