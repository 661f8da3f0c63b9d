import { describe, expect, it } from "vitest";
import { goalFor, goalOptions, typedSize } from "./goal";

describe("the goal control", () => {
  it.each([
    [1, null],
    [3, 2],
    [10, 5],
  ])("with %i candidates a shortlist starts at %s", (n, k) => {
    const offered = goalOptions(n).some(([name]) => name === "shortlist");
    expect(offered).toBe(k !== null);
    if (k !== null) expect(goalFor("shortlist", { goal: "pick_one" }, n)).toEqual({ goal: "shortlist", k });
  });

  it("keeps a shortlist's own size and reads the typed one clamped", () => {
    expect(goalFor("shortlist", { goal: "shortlist", k: 4 }, 10)).toEqual({ goal: "shortlist", k: 4 });
    expect(goalFor("explore", { goal: "shortlist", k: 4 }, 10)).toEqual({ goal: "explore" });
    expect(typedSize("", 6)).toBe(1);
    expect(typedSize("2.6", 6)).toBe(3);
    expect(typedSize("40", 6)).toBe(6);
    expect(typedSize("abc", 6)).toBeNull();
  });
});
