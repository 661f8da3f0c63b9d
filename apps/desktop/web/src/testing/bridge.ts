// A stand-in for the window's bridge in tests: commands are answered by handlers, and a
// handler may hold its answer back (`later`) so a test decides the order of arrival.
import { vi } from "vitest";
import { FIRST_RUN, decision } from "../decision";
import type { Bridge } from "../shell";
import * as state from "../state";
import type { AttributeValue, Candidate, DecisionView, Provenance } from "../types";
import { viewOrder } from "../viewOrder";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Held {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export function fakeBridge(handlers: Record<string, Handler>) {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    const h = handlers[command];
    if (!h) throw `Command ${command} not found`;
    return h(args);
  });
  const service = vi.fn(async (_name: string, _args?: Record<string, unknown>) => null as unknown);
  const bridge: Bridge = {
    invoke,
    service,
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    assetUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    mediaUrl: (p) => `http://127.0.0.1:8123/asset/0123abcd/${encodeURIComponent(p)}`,
  };
  window.__PARIMONDE__ = bridge;
  const emit = (event: string, payload: unknown) =>
    listeners.get(event)?.forEach((h) => h(payload));
  const calls = (command: string) => invoke.mock.calls.filter(([c]) => c === command);
  return { invoke, service, emit, calls };
}

// A promise the test settles when it likes.
export function later<T = unknown>(): { promise: Promise<T> } & Held {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve: resolve as (v: unknown) => void, reject };
}

export function candidate(id: string, more: Partial<Candidate> = {}): Candidate {
  return {
    id,
    title: id,
    subtitle: null,
    notes: "",
    content: null,
    status: "CONSIDERING",
    archived: false,
    tags: [],
    attributes: [],
    media: [],
    blocks: [],
    ...more,
  };
}

export function decisionView(name: string, candidates: Candidate[] = [], more: Partial<DecisionView> = {}): DecisionView {
  return {
    name,
    workspace: "Parimonde",
    candidates,
    ranking: {
      goal: { goal: "rank_all" },
      status: { status: "INSUFFICIENT_INFORMATION" },
      rows: [],
      stats: {
        candidates: candidates.length,
        direct_relations: 0,
        superseded_events: 0,
        inferred_relations: 0,
        unresolved_pairs: 0,
        conflicted_pairs: 0,
        skipped_pairs: 0,
        conflicts: 0,
        retired_relations: 0,
      },
      conflicts: [],
    },
    next_question: null,
    has_conflicts: false,
    crosschecks: { asked: 0, matched: 0, reversed: 0, equal: 0, skipped: 0, disagreements: [] },
    counterbalancing: { counterbalanced: 0, decided: 0, position_a_wins: 0 },
    pairing: [],
    card_keys: [],
    dimensions: [],
    requirements: [],
    criterion: null,
    criterion_version: 1,
    ...more,
  };
}

// Every shared value back to how a page starts.
export function resetState(): void {
  decision.value = FIRST_RUN;
  state.view.value = null;
  state.tab.value = "cards";
  state.connectEnd.value = "host";
  state.selected.value = new Set();
  state.editing.value = null;
  state.focused.value = null;
  state.blind.value = false;
  state.sourceFocus.value = null;
  state.notice.value = null;
  state.failure.value = null;
  state.history.value = { undo: null, redo: null };
  state.decisions.value = [];
  state.workspaceReady.value = false;
  state.instance.value = null;
  state.importQuestion.value = null;
  state.unread.value = [];
  state.analyses.value = new Map();
  state.closeLayers();
  state.joining.letGo();
  viewOrder.requested = 0;
  viewOrder.landed = 0;
  viewOrder.rereading = null;
  viewOrder.again = false;
  viewOrder.revision = 0;
  viewOrder.held = [];
  localStorage.clear();
}

// Lets every settled promise run its continuations.
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}

// A price of £740 read from a sentence of a brief, with its citation.
export function quotedPrice(provenance: Partial<Provenance> = {}): AttributeValue {
  return {
    value: { type: "currency", value: { minor_units: 74000, code: "GBP" } },
    source: "EXTRACTED",
    source_ref: "brief.pdf, page 2",
    provenance: { document: "/d/brief.pdf", before: "", quote: "£740 per month", after: "", ...provenance },
    confidence: null,
    review_state: "UNREVIEWED",
    user_override: null,
  };
}
