// The words shared by every screen for a question's reason and a ranking's status.
import type { RankingStatus, Reason } from "./types";

// Only these reasons are worth a label beside the question.
const REASONS: Partial<Record<Reason, string>> = {
  RESOLVE_CONFLICT: "Resolving a contradiction",
  NARROW_TOP: "Narrowing the winner",
  SHORTLIST_BOUNDARY: "Deciding the shortlist cut",
  CROSS_CHECK: "Checking something already inferred",
};

export function reasonLabel(reason: Reason): string | null {
  return REASONS[reason] ?? null;
}

// The contradiction label is drawn in the warning colour.
export const reasonWarns = (reason: Reason) => reason === "RESOLVE_CONFLICT";

export function statusLabel(status: RankingStatus): string {
  switch (status.status) {
    case "TOTAL_ORDER":
      return "Complete";
    case "PARTIAL_ORDER":
      return "Partial";
    case "TOP_K_RESOLVED":
      return `Top ${status.k} resolved`;
    case "BEST_ONLY_RESOLVED":
      return "Winner resolved";
    case "CYCLIC":
      return "Contradictory";
    default:
      return "Not enough information";
  }
}
