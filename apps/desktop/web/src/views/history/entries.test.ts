import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../../types";
import { countText, exportName, joinedNames, matches, startsDay, stepLabel, wording } from "./entries";

const entry = (seq: number, more: Partial<HistoryEntry> = {}): HistoryEntry => ({
  seq, summary: "Choose", subjects: ["Oak", "Pine"], at: 0, ordered: true, state: "applied", ...more,
});

describe("the history's wording", () => {
  it("matches the text, a name, the number or the state", () => {
    expect(matches(entry(84), "84")).toBe(true);
    expect(matches(entry(184), " 84 ")).toBe(true);
    expect(matches(entry(5, { state: "undone" }), "UNDONE")).toBe(true);
    expect(matches(entry(5), "pine")).toBe(true);
    expect(matches(entry(5), "ash")).toBe(false);
  });

  it("joins names by the kind of step", () => {
    expect(joinedNames(["Oak", "Pine"], true)).toBe("“Oak” over “Pine”");
    expect(joinedNames(["Oak", "Pine"], false)).toBe("“Oak” and “Pine”");
    expect(joinedNames(["Oak"], true)).toBe("“Oak”");
    expect(joinedNames([], false)).toBeNull();
    expect(joinedNames(["a", "b", "c"], false)).toBeNull();
    expect(wording(entry(1, { summary: "Archive this comparison", subjects: [] }), "Chairs")).toEqual({ text: "Archive", names: ["Chairs"] });
  });

  it("counts steps", () => {
    expect(countText(1, 1, false)).toBe("1 recorded step, newest first");
    expect(countText(0, 0, false)).toBe("0 recorded steps, newest first");
    expect(countText(2, 9, true)).toBe("2 of 9 steps");
  });

  it("puts a day row above the first entry and at each change of day, never for time 0", () => {
    const day = 86_400_000;
    const noon = new Date(2026, 3, 2, 12).getTime();
    const listed = [entry(4, { at: noon }), entry(3, { at: noon - 60_000 }), entry(2, { at: noon - day }), entry(1)];
    expect(listed.map((_, i) => startsDay(listed, i))).toEqual([true, false, true, false]);
  });

  it("proposes an export name without path separators", () => {
    expect(exportName("Chairs")).toBe("Chairs history.csv");
    expect(exportName("../../etc/Chairs")).toBe("....etcChairs history.csv");
    expect(exportName("a\\b")).toBe("ab history.csv");
    expect(exportName(null)).toBe("decision history.csv");
    expect(exportName("//")).toBe("decision history.csv");
  });
});

describe("the Undo and Redo labels under blind", () => {
  it.each([
    ["Remove “Oak”", "Remove"],
    ["Choose “Oak” over “Pine”", "Choose"],
    ["Archive “Oak” and “Pine”", "Archive"],
    ["Restore “Oak” and 3 more", "Restore"],
    ["Set the goal to rank everything", "Set the goal to rank everything"],
  ])("%s reads %s", (label, blind) => {
    expect(stepLabel(label, true)).toBe(blind);
    expect(stepLabel(label, false)).toBe(label);
  });
});
