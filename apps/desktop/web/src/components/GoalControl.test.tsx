import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { view } from "../state";
import { candidate, decisionView, fakeBridge, flush, resetState } from "../testing/bridge";
import { GoalControl } from "./GoalControl";

beforeEach(() => resetState());
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

function shown() {
  const v = decisionView("Chairs", [candidate("a"), candidate("b"), candidate("c")]);
  const bridge = fakeBridge({ set_goal: () => v });
  view.value = v;
  render(<GoalControl />);
  return { bridge, list: screen.getByLabelText("Goal") as HTMLSelectElement };
}

function step(list: HTMLSelectElement, value: string) {
  fireEvent.keyDown(list, { key: "ArrowDown" });
  list.value = value;
  fireEvent.change(list);
}

describe("the goal selector", () => {
  it("records one step for the choice the arrow keys rest on, when the list is left", async () => {
    const { bridge, list } = shown();
    step(list, "pick_one");
    step(list, "shortlist");
    step(list, "explore");
    await flush();
    expect(bridge.calls("set_goal")).toHaveLength(0);
    fireEvent.focusOut(list);
    await flush();
    expect(bridge.calls("set_goal").map(([, a]) => a?.goal)).toEqual([{ goal: "explore" }]);
  });

  it.each([
    ["Enter", "explore", [{ goal: "explore" }]],
    ["Escape", "explore", []],
  ])("after the arrows, %s sends the choice or drops it", async (key, value, want) => {
    const { bridge, list } = shown();
    step(list, value);
    fireEvent.keyDown(list, { key });
    fireEvent.focusOut(list);
    await flush();
    expect(bridge.calls("set_goal").map(([, a]) => a?.goal)).toEqual(want);
  });

  it("sends a choice made from the open list at once", async () => {
    const { bridge, list } = shown();
    list.value = "pick_one";
    fireEvent.change(list);
    await flush();
    expect(bridge.calls("set_goal").map(([, a]) => a?.goal)).toEqual([{ goal: "pick_one" }]);
  });
});
