// The goal control's arithmetic. Changing the goal never touches a recorded comparison;
// it changes what is asked next and how the ranking's status is judged.
import type { RankingGoal } from "../../types";

export type GoalName = RankingGoal["goal"];

// A shortlist must leave somebody out, so it is offered only with two candidates or more.
export function goalOptions(n: number): [GoalName, string][] {
  const options: [GoalName, string][] = [["pick_one", "pick one"]];
  if (n > 1) options.push(["shortlist", "shortlist"]);
  options.push(["rank_all", "rank everything"], ["explore", "explore"]);
  return options;
}

// The shortlist size shown: the goal's own k, else up to 5 and fewer than n.
export function shortlistSize(goal: RankingGoal, n: number): number {
  return goal.goal === "shortlist" ? goal.k : Math.max(1, Math.min(5, n - 1));
}

export function goalFor(name: GoalName, current: RankingGoal, n: number): RankingGoal {
  return name === "shortlist" ? { goal: "shortlist", k: shortlistSize(current, n) } : { goal: name };
}

// A typed size, rounded and clamped to 1..max(1, n); null for text that is no number.
// An emptied field reads as 0 and so asks for one place.
export function typedSize(text: string, n: number): number | null {
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(Math.max(1, n), Math.max(1, Math.round(value)));
}
