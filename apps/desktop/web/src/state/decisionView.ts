// The open decision's view: put on screen in the order it was asked for, the one place
// for every answer that changes the decision (Undo and Redo among them), and what is
// derived from it.
import { computed, signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import { sentence } from "../shell";
import type { Candidate, DecisionView } from "../types";
import { viewOrder, type ViewTicket } from "../viewOrder";
import { readHistory } from "./history";
import { loadDecisions } from "./list";
import { failure } from "./screen";

export const view = signal<DecisionView | null>(null);

export const candidates = computed<Candidate[]>(() => view.value?.candidates ?? []);

export interface Position {
  label: string;
  settled: boolean;
}

// Where each candidate stands, from the ranking rows: a bare number when its row is one
// place, else the band "[from-to]". A row names its members by their places in the
// view's candidates.
export const positions = computed<ReadonlyMap<string, Position>>(() => {
  const out = new Map<string, Position>();
  const v = view.value;
  for (const row of v?.ranking.rows ?? []) {
    const one = row.from === row.to;
    const entry = {
      label: one ? String(row.from) : `[${row.from}-${row.to}]`,
      settled: one && row.kind !== "CONFLICTED",
    };
    for (const at of row.members) {
      const c = v?.candidates[at];
      if (c) out.set(c.id, entry);
    }
  }
  return out;
});

// By id, without walking a decision of thousands for each name on screen.
const byId = computed(() => new Map(candidates.value.map((c) => [c.id, c])));

export function candidateById(id: string): Candidate | undefined {
  return byId.value.get(id);
}



export function viewTicket(forDecision: string = decision.value): ViewTicket {
  viewOrder.requested++;
  return { seq: viewOrder.requested, decision: forDecision };
}

// The one place a view from the core is put on screen; answers whether it was.
export function landView(ticket: ViewTicket, next: DecisionView): boolean {
  if (ticket.decision !== decision.value) return false;
  if (ticket.seq < viewOrder.landed) {
    void reread();
    return false;
  }
  viewOrder.landed = ticket.seq;
  view.value = next;
  return true;
}

// A dropped view may have held newer state than the one on screen (request order is not
// state order), so it is followed by one fresh read; reads asked for meanwhile fold into
// one more.
function reread(): Promise<boolean> {
  if (viewOrder.rereading) {
    viewOrder.again = true;
    return viewOrder.rereading;
  }
  const run = (async () => {
    let answer = false;
    do {
      viewOrder.again = false;
      answer = await settle(viewTicket(), api.decisionView(), false);
    } while (viewOrder.again);
    return answer;
  })();
  viewOrder.rereading = run;
  void run.finally(() => {
    if (viewOrder.rereading === run) viewOrder.rereading = null;
  });
  return run;
}

async function settle(
  ticket: ViewTicket,
  work: Promise<DecisionView>,
  waitForReread: boolean,
): Promise<boolean> {
  const before = view.value ? view.value.candidates.length : null;
  let next: DecisionView;
  try {
    next = await work;
  } catch (e) {
    if (ticket.decision === decision.value) failure.value = sentence(e);
    return false;
  }
  if (!landView(ticket, next)) {
    if (waitForReread && ticket.decision === decision.value && viewOrder.rereading) {
      return viewOrder.rereading;
    }
    return true;
  }
  failure.value = null;
  try {
    await readHistory(ticket.decision);
  } catch (e) {
    if (ticket.decision === decision.value) failure.value = sentence(e);
  }
  if (next.candidates.length !== before) void loadDecisions();
  return true;
}

// Settles a decision-changing request: answers whether the command succeeded. `work`
// is called after the ticket is taken, so the ticket's place is when it was asked.
export function apply(work: () => Promise<DecisionView>): Promise<boolean> {
  const ticket = viewTicket();
  return settle(ticket, work(), true);
}

export const undoLast = () => apply(() => api.undoLast());
export const redoLast = () => apply(() => api.redoLast());
