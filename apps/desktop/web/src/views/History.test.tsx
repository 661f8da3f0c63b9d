import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { decision } from "../decision";
import { blind, notice, view } from "../state";
import { decisionView, fakeBridge, resetState } from "../testing/bridge";
import type { HistoryEntry } from "../types";
import { History } from "./History";

beforeEach(() => {
  resetState();
  decision.value = "dec-a";
  view.value = decisionView("Chairs");
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

const entry = (seq: number, more: Partial<HistoryEntry>): HistoryEntry => ({
  seq, summary: "Choose", subjects: [], at: 0, ordered: false, state: "applied", ...more,
});

describe("the history screen", () => {
  it("lists newest first with the marks of undone and abandoned steps", async () => {
    fakeBridge({
      decision_history: () => [
        entry(3, { summary: "Choose", subjects: ["Oak"], ordered: true, state: "undone" }),
        entry(2, { summary: "Archive", subjects: ["a", "b", "c", "d", "e"], state: "discarded" }),
        entry(1, { summary: "Add", subjects: ["Oak"] }),
      ],
    });
    render(<History />);
    await screen.findByText("3 recorded steps, newest first");
    expect(screen.getByText("undone")).toBeTruthy();
    expect(screen.getByText("abandoned")).toBeTruthy();
    expect(screen.getByText("5 candidates")).toBeTruthy();
    expect(screen.getAllByText("“Oak”")).toHaveLength(2);
  });

  it("shows a failed read's sentence, not the empty history", async () => {
    fakeBridge({ decision_history: () => Promise.reject("database error: disk I/O error") });
    render(<History />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("database error: disk I/O error"));
    expect(screen.queryByText("Nothing recorded yet. Every change you make appears here.")).toBeNull();
  });

  it("stays closed under blind", () => {
    const bridge = fakeBridge({ decision_history: () => [entry(1, { subjects: ["Oak"] })] });
    blind.value = true;
    render(<History />);
    expect(screen.getByText(/stays closed while blind mode is on/)).toBeTruthy();
    expect(bridge.calls("decision_history")).toHaveLength(0);
  });

  it("exports the history where the person chose, and counts one step in the singular", async () => {
    const bridge = fakeBridge({
      decision_history: () => [entry(1, { summary: "Add", subjects: ["Oak"] })],
      export_history: (a) => ({ path: a.path, count: 1 }),
    });
    bridge.service.mockImplementation(async (name: string) =>
      name === "documents_dir" ? "/home/ada/Documents" : "/home/ada/Chairs history.csv",
    );
    render(<History />);
    fireEvent.click(await screen.findByText("Export"));
    await waitFor(() => expect(notice.value).toBe("Wrote 1 step to /home/ada/Chairs history.csv"));
    expect(bridge.calls("export_history")[0][1]).toEqual({ decision: "dec-a", path: "/home/ada/Chairs history.csv" });
    const save = bridge.service.mock.calls.find(([n]) => n === "save_dialog")!;
    expect(save[1]).toMatchObject({ defaultPath: "/home/ada/Documents/Chairs history.csv" });
  });
});
