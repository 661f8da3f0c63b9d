import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { classifyDrop } from "./drop";
import { importFlow } from "./front";
import * as state from "./state";
import { editing, failure } from "./state";
import { decisionView, fakeBridge, flush, later, resetState } from "./testing/bridge";

const ID = "0b6c1f2e-4a8e-4a51-9d5a-2f0c8f1c9a77";
const ROWS = [{ id: "dec-1", name: "Chairs", candidates: 2, archived: false }];

// A workspace with one decision, its view and its history.
function workspace(name = "Ada", more: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return fakeBridge({
    this_instance: () => ({ name, id: ID }),
    list_decisions: () => ROWS,
    decision_view: () => decisionView("Chairs"),
    history_state: () => ({ undo: "Chose Oak over Pine", redo: null }),
    derive_previews: () => 0,
    undo_last: () => decisionView("Chairs"),
    ...more,
  });
}

beforeEach(() => resetState());
afterEach(() => {
  cleanup();
  importFlow.value = null;
  delete window.__PARIMONDE__;
});

describe("the whole-window states", () => {
  it("fall in order: failure without a view, naming, empty workspace, opening, the shell", async () => {
    const held = later();
    fakeBridge({ this_instance: () => held.promise });
    render(<App />);
    expect(screen.getByText("Opening workspace…")).toBeTruthy();

    state.failure.value = "database is locked";
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Could not open the workspace: database is locked");

    // An empty name asks for one even when the workspace has decisions; the naming
    // screen carries its own refusals.
    state.instance.value = { name: "", id: ID };
    state.decisions.value = ROWS;
    await flush();
    expect(screen.getByText("What should we call you?")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("database is locked");
    state.failure.value = null;
    state.decisions.value = ROWS;
    await flush();
    expect(screen.getByText("What should we call you?")).toBeTruthy();

    state.instance.value = { name: "Ada", id: ID };
    state.decisions.value = [];
    state.workspaceReady.value = true;
    await flush();
    expect(screen.getByText("What are you comparing?")).toBeTruthy();

    state.decisions.value = ROWS;
    await flush();
    expect(screen.getByText("Opening workspace…")).toBeTruthy();

    state.view.value = decisionView("Chairs");
    await flush();
    expect(screen.getByRole("tab", { name: "Cards" })).toBeTruthy();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
      "Cards",
      "A/B",
      "Rank",
      "Connect",
      "History",
      "Setup",
    ]);
  });

  it("opens the remembered decision's first unarchived neighbour when it is gone", async () => {
    localStorage.setItem("parimonde.decision", "dec-gone");
    const bridge = workspace("Ada", {
      list_decisions: () => [
        { id: "dec-old", name: "Old", candidates: 0, archived: true },
        { id: "dec-1", name: "Chairs", candidates: 2, archived: false },
      ],
    });
    render(<App />);
    await screen.findByRole("tab", { name: "Cards" });
    expect(bridge.calls("decision_view")[0][1]).toEqual({ decision: "dec-1", held: 0 });
    expect(localStorage.getItem("parimonde.decision")).toBe("dec-1");
  });

  it("shows the archived line on the decision's own screens only", async () => {
    workspace("Ada", { list_decisions: () => [{ ...ROWS[0], archived: true }] });
    render(<App />);
    await screen.findByRole("tab", { name: "Cards" });
    expect(screen.getByText(/This comparison is archived/)).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Connect" }));
    expect(screen.queryByText(/This comparison is archived/)).toBeNull();
  });
});

describe("the undo keys", () => {
  it("undo outside text fields, never inside one or while something is in front", async () => {
    const bridge = workspace();
    render(<App />);
    await screen.findByRole("tab", { name: "Cards" });
    const undo = screen.getByRole("button", { name: "Undo" });
    await waitFor(() => expect(undo.getAttribute("title")).toBe("Undo: Chose Oak over Pine"));

    const field = document.createElement("input");
    document.body.appendChild(field);
    for (const shiftKey of [false, true]) {
      fireEvent.keyDown(field, { key: "z", ctrlKey: true, shiftKey });
      fireEvent.keyDown(field, { key: "Z", metaKey: true, shiftKey });
    }
    const area = document.createElement("textarea");
    document.body.appendChild(area);
    fireEvent.keyDown(area, { key: "z", ctrlKey: true });
    editing.value = "cand-1";
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    editing.value = null;
    await flush();
    expect(bridge.calls("undo_last")).toHaveLength(0);

    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    await flush();
    expect(bridge.calls("undo_last")).toHaveLength(1);
    // A chosen radio button has no undo of its own: the window's takes the step back.
    const radio = document.createElement("input");
    radio.type = "radio";
    document.body.appendChild(radio);
    fireEvent.keyDown(radio, { key: "z", ctrlKey: true });
    await flush();
    expect(bridge.calls("undo_last")).toHaveLength(2);
    field.remove();
    area.remove();
    radio.remove();
  });
});

describe("a drop", () => {
  it("classifies the first path by its ending, without regard to case", () => {
    expect(classifyDrop("/d/Brief.PDF", false)).toEqual({ path: "/d/Brief.PDF", source: "document", intent: "document" });
    expect(classifyDrop("/d/rows.JSON", false)).toMatchObject({ source: "structured", intent: "candidates" });
    expect(classifyDrop("/d/IMG_1.NEF", false)).toMatchObject({ source: "folder", intent: "candidates" });
    expect(classifyDrop("/d/notes", false)).toMatchObject({ source: "folder" });
    expect(classifyDrop("/d/folder.pdf", true)).toMatchObject({ source: "folder", intent: "candidates" });
  });

  it("opens the import dialog with the first dropped path, even when the folder question fails", async () => {
    const bridge = workspace("Ada", {
      source_is_folder: (a) => (a.path === "/gone" ? Promise.reject("no such file") : false),
    });
    render(<App />);
    await screen.findByRole("tab", { name: "Cards" });
    bridge.emit("drag_drop", { type: "over", paths: ["/x.pdf"] });
    bridge.emit("drag_drop", { type: "drop", paths: ["/d/Brief.PDF", "/d/b.pdf", "/d/c.pdf"] });
    await flush();
    expect(importFlow.value).toEqual({ path: "/d/Brief.PDF", source: "document", intent: "document" });
    expect(bridge.calls("source_is_folder")).toHaveLength(1);
    bridge.emit("drag_drop", { type: "drop", paths: ["/gone"] });
    await flush();
    expect(importFlow.value).toEqual({ path: "/gone" });
  });
});

describe("naming", () => {
  it("sends the trimmed name and moves on to the workspace", async () => {
    const bridge = workspace("", {
      name_this_instance: (args) => ({ name: args.name, id: ID }),
    });
    render(<App />);
    const field = (await screen.findByPlaceholderText("Your name")) as HTMLInputElement;
    const button = screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(field.maxLength).toBe(60);
    fireEvent.input(field, { target: { value: "   " } });
    expect(button.disabled).toBe(true);
    fireEvent.input(field, { target: { value: "  Grace Hopper " } });
    fireEvent.click(button);
    await screen.findByRole("tab", { name: "Cards" });
    expect(bridge.invoke).toHaveBeenCalledWith("name_this_instance", { name: "Grace Hopper" });
  });

  it("puts a refusal on the failure line and lets the person try again", async () => {
    const refusal = "this installation needs a name, so a judgement can be traced back to whoever made it";
    fakeBridge({
      this_instance: () => ({ name: "", id: ID }),
      list_decisions: () => [],
      name_this_instance: () => Promise.reject(refusal),
    });
    render(<App />);
    const field = await screen.findByPlaceholderText("Your name");
    fireEvent.input(field, { target: { value: "\u200b x" } });
    fireEvent.submit(field.closest("form")!);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(refusal));
    expect(failure.value).toBe(refusal);
    const button = screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(button.disabled).toBe(false);
  });
});
