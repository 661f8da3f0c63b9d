// The words of the standing report: how two picked candidates stand, in the panel's labels.

import type { PairStanding } from "../../types";

export interface StandingWords {
  claim: string; // drawn in bold
  rest: string;
  steps: string[]; // the witness chain of an inferred relation
  closing: string | null;
}

export function standingWords(
  standing: PairStanding,
  a: string,
  b: string,
  label: (id: string) => string,
): StandingWords {
  if (standing.relation === "UNKNOWN")
    return { claim: "Not yet compared.", rest: " Judging it now asks a genuinely new question.", steps: [], closing: null };
  if (standing.relation === "CONFLICTED")
    return {
      claim: "Your answers about these two contradict each other.",
      rest: " They are ordered both ways at once, so the system will not pick a direction. Judging again is how you settle it (§10.5).",
      steps: [],
      closing: null,
    };
  const inferred = standing.kind === "INFERRED";
  let claim: string;
  if (standing.relation === "EQUIVALENT") {
    claim = inferred ? `${a} and ${b} come out equal` : `You judged ${a} and ${b} equal`;
  } else {
    const [winner, loser] = standing.relation === "GREATER" ? [a, b] : [b, a];
    claim = inferred ? `${winner} over ${loser}` : `You judged ${winner} over ${loser}`;
  }
  if (!inferred) return { claim, rest: ". Judging it again replaces that answer.", steps: [], closing: null };
  const steps = (standing.witness ?? []).map(
    (s) => `${label(s.from)} ${s.equivalent ? "with" : "over"} ${label(s.to)}`,
  );
  return {
    claim,
    rest: ", worked out from your other choices.",
    steps,
    closing: "Answering this tests that inference. It is a cross-check, not a new question.",
  };
}
