// Orders the cards of the grid. Every sort is stable, so cards that compare equal keep
// the order they came in: no order is made up inside an unresolved band.
import type { Candidate, RankRow } from "../../types";

export type CardSort = "rank" | "name";

// Digits by their numeric value, case and accents ignored: "Item 2" before "Item 10".
const names = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// `rows` name their members by their places in `listed` (the view's candidates).
export function sortCards<C extends Pick<Candidate, "id" | "title">>(
  candidates: readonly C[],
  rows: readonly Pick<RankRow, "members">[],
  listed: readonly Pick<Candidate, "id">[],
  by: CardSort,
  reverse: boolean,
): C[] {
  const sign = reverse ? -1 : 1;
  if (by === "name") return [...candidates].sort((a, b) => sign * names.compare(a.title, b.title));
  const rank = new Map<string, number>();
  rows.forEach((row, i) => row.members.forEach((at) => rank.set(listed[at].id, i)));
  // Candidates in no row (archived ones) come after every ranked one, either way round.
  return [...candidates].sort((a, b) => {
    const ra = rank.get(a.id);
    const rb = rank.get(b.id);
    if (ra === undefined || rb === undefined) return (ra === undefined ? 1 : 0) - (rb === undefined ? 1 : 0);
    return sign * (ra - rb);
  });
}
