// Proposing candidates from a document, the page's side of two calls with the person
// between them: `readDocument` starts a reading and opens the prune on its proposal,
// `keepProposed` answers the prune and `abandonProposal` closes it unanswered. The
// proposal belongs to the decision it was started in; the one on screen when the answer
// comes only decides whether its view lands and which notice is shown.
import { api } from "../client";
import { decision } from "../decision";
import { proposal } from "../front";
import { sentence } from "../shell";
import {
  apply,
  failure,
  landView,
  loadDecisions,
  notice,
  readHistory,
  reading,
  unread,
  view,
  viewTicket,
} from "../state";

// The core's refusal once the reading is gone: nothing is left for the prune to answer.
export const NO_LONGER_HELD = "that reading is no longer being held";

export async function readDocument(
  path: string,
  listed: string[] = [],
  relatedFiles = false,
  ocrImages = false,
): Promise<void> {
  reading.value = { done: 0, total: 0, titles: [] };
  unread.value = [];
  proposal.value = null;
  try {
    const answer = await api.proposeCandidates({ path, listed, relatedFiles, ocrImages });
    failure.value = null;
    unread.value = answer.unread;
    if (answer.candidates.length === 0) {
      if (answer.unread.length === 0) {
        notice.value = null;
        failure.value = "No candidates were found in that document";
      }
    } else {
      proposal.value = answer;
    }
  } catch (e) {
    failure.value = sentence(e);
  } finally {
    reading.value = null;
  }
}

const counted = (n: number) => `Read ${n} ${n === 1 ? "candidate" : "candidates"} out of the document`;

export async function keepProposed(keep: string[], add: string[]): Promise<void> {
  const p = proposal.value;
  if (!p) return;
  const before = p.decision === decision.value ? (view.value?.candidates.length ?? 0) : null;
  const ticket = viewTicket(p.decision);
  try {
    const outcome = await api.keepCandidates({ reading: p.reading, keep, add });
    const open = p.decision === decision.value;
    if (open) landView(ticket, outcome.view);
    failure.value = null;
    if (proposal.value === p) proposal.value = null;
    if (open) void readHistory(p.decision).catch(() => {});
    void loadDecisions();
    const added = outcome.view.candidates.length - (before ?? 0);
    notice.value =
      !open || before === null
        ? `Read into ${outcome.view.name}, where the reading was started`
        : added > 0
          ? counted(added)
          : "Nothing was added from that document";
  } catch (e) {
    const said = sentence(e);
    // A refused keep may still have added candidates before it stopped: show what stands.
    if (p.decision === decision.value) await apply(() => api.decisionView({ decision: p.decision }));
    else void loadDecisions();
    failure.value = said;
    if (said === NO_LONGER_HELD && proposal.value === p) proposal.value = null;
  }
}

// Nothing was written, so nothing is undone; the reading stays held until a later one.
export function abandonProposal(): void {
  proposal.value = null;
}
