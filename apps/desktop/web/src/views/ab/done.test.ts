import { describe, expect, it } from "vitest";
import type { RankRow } from "../../types";
import { doneText } from "./done";

const row = (from: number, to: number, kind: RankRow["kind"] = to === from ? "RESOLVED" : "UNRESOLVED"): RankRow => ({
  from,
  to,
  kind,
  members: Array.from({ length: to - from + 1 }, (_, i) => from + i - 1),
});

describe("the end screen", () => {
  it.each<[string, Parameters<typeof doneText>[0], RankRow[], string]>([
    ["a shortlist whose cut falls between rows", { goal: "shortlist", k: 3 }, [row(1, 2), row(3, 3), row(4, 6)], "Your shortlist is ready."],
    ["a shortlist whose cut falls inside a band", { goal: "shortlist", k: 3 }, [row(1, 2), row(3, 4)], "Nothing useful left to ask."],
    ["a single winner", { goal: "pick_one" }, [row(1, 1), row(2, 3)], "You have a winner."],
    ["a tie of two at the top", { goal: "pick_one" }, [row(1, 2, "TIED"), row(3, 3)], "Nothing useful left to ask."],
    ["a full order with a tie", { goal: "rank_all" }, [row(1, 1), row(2, 3, "TIED")], "The ranking is complete."],
    ["an order with a band", { goal: "rank_all" }, [row(1, 1), row(2, 3)], "Nothing useful left to ask."],
    ["explore, even when complete", { goal: "explore" }, [row(1, 1), row(2, 2)], "Nothing useful left to ask."],
    ["no rows at all", { goal: "rank_all" }, [], "Nothing useful left to ask."],
  ])("%s", (_, goal, rows, lead) => {
    expect(doneText(goal, rows).lead).toBe(lead);
  });

  it("names the shortlist's size and offers to rank everything", () => {
    const t = doneText({ goal: "shortlist", k: 3 }, [row(1, 2), row(3, 3), row(4, 6)]);
    expect(t.line).toBe("Parimonde has settled which 3 candidates belong above the cut.");
    expect(t.offer).toBe("Want to order the shortlist too? Change the goal to");
    expect(doneText({ goal: "rank_all" }, [row(1, 1)]).offer).toBeNull();
  });
});
