// What the end screen says once no question is left: what the comparisons have reached
// for the decision's goal. A partial order is never presented as settled.
import type { RankRow, RankingGoal } from "../../types";

export interface DoneText {
  lead: string;
  line: string;
  button: string; // switches to the ranking tab
  offer: string | null; // followed by the link "Rank everything"
}

const ordered = (row: RankRow) => row.kind === "RESOLVED" || row.kind === "TIED";

export function winnerSettled(rows: readonly RankRow[]): boolean {
  const first = rows[0];
  return first !== undefined && first.kind === "RESOLVED" && first.members.length === 1 && first.to === 1;
}

// Every row lies wholly above the cut or wholly below it.
export function cutSettled(rows: readonly RankRow[], k: number): boolean {
  return rows.length > 0 && rows.every((r) => r.to <= k || r.from > k);
}

export function fullOrder(rows: readonly RankRow[]): boolean {
  return rows.length > 0 && rows.every(ordered);
}

export function doneText(goal: RankingGoal, rows: readonly RankRow[]): DoneText {
  if (goal.goal === "pick_one" && winnerSettled(rows))
    return {
      lead: "You have a winner.",
      line: "Your comparisons have settled on one candidate.",
      button: "View winner in Rank",
      offer: "Want a full order? Change the goal to",
    };
  if (goal.goal === "shortlist" && cutSettled(rows, goal.k))
    return {
      lead: "Your shortlist is ready.",
      line: `Parimonde has settled which ${goal.k} candidates belong above the cut.`,
      button: "View shortlist in Rank",
      offer: "Want to order the shortlist too? Change the goal to",
    };
  if (goal.goal === "rank_all" && fullOrder(rows))
    return {
      lead: "The ranking is complete.",
      line: "Your comparisons have produced a full order.",
      button: "View ranking",
      offer: null,
    };
  return {
    lead: "Nothing useful left to ask.",
    line: "Your current comparisons have taken this as far as they can.",
    button: "View what you have in Rank",
    offer: null,
  };
}
