// The open decision's view: put on screen in the order it was asked for, the one place
// for every answer that changes the decision (Undo and Redo among them), and what is
// derived from it.
import { computed, signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import { sentence } from "../shell";
import type { Candidate, DecisionView, ViewAnswer, ViewChange } from "../types";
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


const VIEWS_HELD = 4;

// The whole view an answer gives: itself, or its pieces over the view it was made
// against (a run [place, count] of that view's candidates, a candidate of it whose
// standing alone moved, or a candidate's whole record). Null when that view is not held.
export function wholeView(answer: ViewAnswer, held: readonly DecisionView[]): DecisionView | null {
  if (!("since" in answer)) return answer;
  const base = held.find((v) => v.revision === answer.since);
  if (!base) return null;
  const from = base.candidates;
  const list: Candidate[] = [];
  for (const piece of answer.candidates) {
    if (Array.isArray(piece)) {
      const [at, count] = piece;
      for (let k = at; k < at + count; k++) list.push(from[k]);
    } else if ("at" in piece) {
      list.push({ ...from[piece.at], standing: piece.standing });
    } else {
      list.push(piece);
    }
  }
  const { since: _since, ...rest }: ViewChange = answer;
  return { ...rest, candidates: list };
}

export function viewTicket(forDecision: string = decision.value): ViewTicket {
  viewOrder.requested++;
  return { seq: viewOrder.requested, decision: forDecision };
}

// The one place a view from the core is put on screen; answers whether it was. A change
// over a view no longer held is dropped like a late view, and read again whole.
export function landView(ticket: ViewTicket, answer: ViewAnswer): boolean {
  if (ticket.decision !== decision.value) return false;
  const next = ticket.seq < viewOrder.landed ? null : wholeView(answer, viewOrder.held);
  if (!next) {
    void reread();
    return false;
  }
  viewOrder.landed = ticket.seq;
  view.value = next;
  viewOrder.revision = next.revision ?? 0;
  if (next.revision) {
    viewOrder.held.push(next);
    if (viewOrder.held.length > VIEWS_HELD) viewOrder.held.shift();
  }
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
  work: Promise<ViewAnswer>,
  waitForReread: boolean,
): Promise<boolean> {
  const before = view.value ? view.value.candidates.length : null;
  let next: ViewAnswer;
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
  if (view.value?.candidates.length !== before) void loadDecisions();
  return true;
}

// Settles a decision-changing request: answers whether the command succeeded. `work`
// is called after the ticket is taken, so the ticket's place is when it was asked.
export function apply(work: () => Promise<ViewAnswer>): Promise<boolean> {
  const ticket = viewTicket();
  return settle(ticket, work(), true);
}

export const undoLast = () => apply(() => api.undoLast());
export const redoLast = () => apply(() => api.redoLast());
