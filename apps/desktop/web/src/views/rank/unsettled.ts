// Beside a ranking that does not order what it shows: why each band stays a band, and what
// would settle it. A band is never left unexplained, so a ranking of one wide band after many
// answers still tells the user what to do next.
import type { Ranking } from "../../types";

export interface Unsettled {
  why: string;
  settle: string;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// "A", "A and B", "A, B and C"; past four names, how many more.
export function listed(names: string[]): string {
  const shown = names.length > 4 ? [...names.slice(0, 3), `${names.length - 3} more`] : names;
  return shown.length <= 1 ? (shown[0] ?? "") : `${shown.slice(0, -1).join(", ")} and ${shown[shown.length - 1]}`;
}

const band = (from: number, to: number) => (from === to ? String(from) : `[${from}-${to}]`);

// The ranking's rows name their members by their places in `candidates`.
export function unsettledWords(
  r: Ranking,
  candidates: readonly { id: string }[],
  name: (id: string) => string,
): Unsettled[] {
  const out: Unsettled[] = [];
  const holds = (row: Ranking["rows"][number], id: string) => row.members.some((at) => candidates[at]?.id === id);
  for (const c of r.conflicts) {
    // A conflict is read for its members alone: the candidates of its circle.
    const held = (c as { members?: unknown }).members;
    const members = Array.isArray(held) ? held.filter((m): m is string => typeof m === "string") : [];
    if (members.length === 0) continue;
    const row = r.rows.find((x) => x.kind === "CONFLICTED" && members.every((m) => holds(x, m)));
    const where = row ? ` They share ${band(row.from, row.to)}, with everything the circle reaches.` : "";
    out.push({
      why: `${listed(members.map(name))} beat one another in a circle, so none of them can be placed above the others.${where}`,
      settle:
        "Change or withdraw one of those answers in History, or answer the pairs the A/B screen marks as resolving a contradiction.",
    });
  }
  const open = r.rows.filter((x) => x.kind === "UNRESOLVED");
  if (open.length > 0 && r.stats.unresolved_pairs > 0) {
    const widest = open.reduce((a, b) => (b.to - b.from > a.to - a.from ? b : a));
    out.push({
      why: `${plural(r.stats.unresolved_pairs, "pair has", "pairs have")} no answer that orders them, directly or through a chain, so ${plural(widest.members.length, "candidate shares", "candidates share")} ${band(widest.from, widest.to)}.`,
      settle: "Answer more pairs on the A/B screen: it asks first for the pairs that order the most.",
    });
  }
  const top = r.rows[0];
  const settled = r.status.status === "TOTAL_ORDER" || r.status.status === "BEST_ONLY_RESOLVED";
  if (r.goal.goal === "pick_one" && !settled && top && top.members.length > 1) {
    out.push({
      why: `No winner yet: none of the ${plural(top.members.length, "candidate", "candidates")} at the top has beaten every other, directly or through a chain.`,
      settle: "Compare the candidates at the top with one another.",
    });
  }
  if (r.goal.goal === "shortlist" && r.status.status === "PARTIAL_ORDER") {
    const k = r.goal.k;
    const cut = r.rows.find((x) => x.from <= k && k < x.to);
    if (cut)
      out.push({
        why: `The shortlist of ${k} is not settled: ${band(cut.from, cut.to)} runs across its cut.`,
        settle: `Compare the candidates of ${band(cut.from, cut.to)} with one another.`,
      });
  }
  return out;
}
