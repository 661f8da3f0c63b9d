import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { decisions, tab, view } from "../state";
import { decisionView, fakeBridge, flush, later, resetState } from "../testing/bridge";
import type { DecisionRow } from "../types";
import { Sidebar } from "./Sidebar";

let rows: DecisionRow[] = [];

function bridge() {
  return fakeBridge({
    list_decisions: () => rows,
    create_decision: (a) => {
      const row = { id: `dec-${rows.length + 1}`, name: String(a.name), candidates: 0, archived: false };
      rows = [row, ...rows];
      return row;
    },
    rename_decision: (a) => {
      rows = rows.map((r) => (r.id === a.decision ? { ...r, name: String(a.name) } : r));
      return decisionView(String(a.name));
    },
    this_instance: () => ({ name: "Ada", id: "x" }),
    decision_view: (a) => decisionView(rows.find((r) => r.id === a.decision)?.name ?? "?"),
    history_state: () => ({ undo: null, redo: null }),
    derive_previews: () => 0,
  });
}

beforeEach(() => {
  resetState();
  rows = [
    { id: "dec-a", name: "Chairs", candidates: 3, archived: false },
    { id: "dec-b", name: "Lamps", candidates: 0, archived: false },
  ];
  decisions.value = rows;
  decision.value = "dec-a";
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the sidebar", () => {
  it("makes exactly one comparison of one Enter, and opens it", async () => {
    const b = bridge();
    tab.value = "help";
    render(<Sidebar />);
    fireEvent.click(screen.getByRole("button", { name: "+ New comparison" }));
    const field = screen.getByPlaceholderText("What are you comparing?") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: "  Sofas " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.focusOut(field);
    await waitFor(() => expect(view.value?.name).toBe("Sofas"));
    expect(b.calls("create_decision")).toEqual([["create_decision", { name: "Sofas" }]]);
    expect(decision.value).toBe("dec-3");
    expect(tab.value).toBe("cards");
  });

  it("creates nothing from a blank name or an Escape", async () => {
    const b = bridge();
    render(<Sidebar />);
    fireEvent.click(screen.getByRole("button", { name: "+ New comparison" }));
    fireEvent.keyDown(screen.getByPlaceholderText("What are you comparing?"), { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "+ New comparison" }));
    const field = screen.getByPlaceholderText("What are you comparing?");
    fireEvent.input(field, { target: { value: "Sofas" } });
    fireEvent.keyDown(field, { key: "Escape" });
    await flush();
    expect(b.calls("create_decision")).toHaveLength(0);
  });

  it("renames a row that is not open by double-click, leaving the open view on screen", async () => {
    const b = bridge();
    view.value = decisionView("Chairs");
    render(<Sidebar />);
    fireEvent.dblClick(screen.getByTitle("Lamps (double-click to rename)"));
    const field = screen.getByRole("textbox", { name: "Rename comparison" }) as HTMLInputElement;
    expect(field.value).toBe("Lamps");
    fireEvent.input(field, { target: { value: "Floor lamps" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(b.calls("list_decisions").length).toBeGreaterThan(0));
    expect(b.calls("rename_decision")).toEqual([["rename_decision", { decision: "dec-b", name: "Floor lamps", held: 0 }]]);
    expect(view.value?.name).toBe("Chairs");
    await screen.findByTitle("Floor lamps (double-click to rename)");
  });

  it("commits a rename when the field is left, and nothing when the name is unchanged", async () => {
    const b = bridge();
    render(<Sidebar />);
    fireEvent.dblClick(screen.getByTitle("Chairs (double-click to rename)"));
    fireEvent.focusOut(screen.getByRole("textbox", { name: "Rename comparison" }));
    await flush();
    expect(b.calls("rename_decision")).toHaveLength(0);
    fireEvent.dblClick(await screen.findByTitle("Chairs (double-click to rename)"));
    const field = screen.getByRole("textbox", { name: "Rename comparison" });
    fireEvent.input(field, { target: { value: "Armchairs" } });
    fireEvent.focusOut(field);
    await waitFor(() => expect(b.calls("rename_decision")).toHaveLength(1));
  });

  it("hides archived rows behind their toggle and remembers being collapsed", () => {
    bridge();
    decisions.value = [...rows, { id: "dec-c", name: "Old", candidates: 1, archived: true }];
    render(<Sidebar />);
    expect(screen.queryByText("Old")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show archived (1)" }));
    expect(screen.getByText("Old")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Permanently delete Old" })).toBeTruthy();
    fireEvent.click(screen.getByTitle("Hide comparisons"));
    expect(localStorage.getItem("parimonde.sidebar")).toBe("collapsed");
    expect(screen.getByTitle("Show comparisons")).toBeTruthy();
  });

  it("searches 120 ms after typing stops, keeps the last results and never shows a stale answer", async () => {
    const answers: Record<string, ReturnType<typeof later>> = { ch: later(), cha: later(), zz: later() };
    const b = fakeBridge({ search_decisions: (a) => answers[String(a.query)].promise });
    render(<Sidebar />);
    const field = screen.getByPlaceholderText("Search");
    fireEvent.input(field, { target: { value: " ch " } });
    await waitFor(() => expect(b.calls("search_decisions")).toHaveLength(1));
    expect(b.calls("search_decisions")[0][1]).toEqual({ query: "ch" });
    // Before the first answer the list is empty.
    expect(screen.queryByTitle("Chairs (double-click to rename)")).toBeNull();
    fireEvent.input(field, { target: { value: "cha" } });
    await waitFor(() => expect(b.calls("search_decisions")).toHaveLength(2));
    answers.cha.resolve([{ ...rows[0], archived: true }]);
    await screen.findByText("Archived");
    // The slower answer to the earlier query arrives last and is dropped.
    answers.ch.resolve([rows[1]]);
    await flush();
    expect(screen.queryByTitle("Lamps (double-click to rename)")).toBeNull();
    // A refined query keeps the results on screen until it is answered.
    fireEvent.input(field, { target: { value: "zz" } });
    await waitFor(() => expect(b.calls("search_decisions")).toHaveLength(3));
    expect(screen.getByTitle("Chairs (double-click to rename)")).toBeTruthy();
    answers.zz.resolve([]);
    await screen.findByText("No comparisons match.");
    fireEvent.keyDown(field, { key: "Escape" });
    await screen.findByTitle("Lamps (double-click to rename)");
  });

  it("goes to the search field with Ctrl-K, opening the rail when it is collapsed", async () => {
    bridge();
    localStorage.setItem("parimonde.sidebar", "collapsed");
    render(<Sidebar />);
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByPlaceholderText("Search")));
    expect(localStorage.getItem("parimonde.sidebar")).toBe("open");
  });
});
