// The command client: one function per command, named by role, with camelCase keys.
import type { SideViewing } from "./coverage";
import { invoke } from "./shell";

export interface Instance {
  name: string;
  id: string;
}

export const instance = {
  read: () => invoke<Instance>("this_instance"),
  name: (name: string) => invoke<Instance>("name_this_instance", { name }),
};

export interface StructuredPreview {
  fields: string[];
  records: number;
}

export const structured = {
  inspect: (path: string) => invoke<StructuredPreview>("inspect_structured_file", { path }),
  // Answers the decision's view.
  import: (
    decision: string,
    path: string,
    nameField: string,
    relatedFiles = false,
    ocrImages = false,
  ) =>
    invoke<unknown>("import_structured_file", {
      decision,
      path,
      nameField,
      relatedFiles,
      ocrImages,
    }),
};

// What Undo and Redo would do now, each as one line; null when there is nothing to do.
export interface HistoryState {
  undo: string | null;
  redo: string | null;
}

export interface HistoryEntry {
  seq: number;
  summary: string;
  subjects: string[];
  at: number;
  ordered: boolean;
  state: "applied" | "undone" | "discarded";
}

export const history = {
  undo: (decision: string) => invoke<unknown>("undo_last", { decision }),
  redo: (decision: string) => invoke<unknown>("redo_last", { decision }),
  state: (decision: string) => invoke<HistoryState>("history_state", { decision }),
  entries: (decision: string) => invoke<HistoryEntry[]>("decision_history", { decision }),
};

export type ImportAs =
  | { layout: "flat"; text: "candidates" | "sources" }
  | { layout: "folders" }
  | { layout: "stems" };

export interface IngestReport {
  created: number;
  unchanged: number;
  updated: number;
  needs_interpretation: number;
  skipped_hidden: number;
  unreadable: string[];
}

export interface IngestOutcome {
  report: IngestReport;
  view: unknown;
}

export const importing = {
  folder: (decision: string, path: string, plan: ImportAs, ocrImages: boolean) =>
    invoke<IngestOutcome>("ingest_folder", { decision, path, plan, ocrImages }),
};

// Where a passage was read (the store's provenance record, keys unchanged).
export interface Provenance {
  document: string;
  sheet: string | null;
  page: number | null;
  rect: { x: number; y: number; width: number; height: number } | null;
  picture: string | null;
  confidence: number | null;
  before: string;
  quote: string;
  after: string;
}

export interface Holder {
  candidate: string;
  placed_by: "READER" | "USER";
}

export interface DocumentBlock {
  id: string;
  document: string;
  position: number;
  line_start: number;
  line_end: number;
  text: string;
  provenance: Provenance | null;
  owners: Holder[];
}

// The whole new holder set of one block; an empty list leaves it unclaimed.
export interface BlockPlacement {
  block: string;
  held_by: Holder[];
}

export const documents = {
  read: (decision: string) => invoke<string[]>("documents_read", { decision }),
  blocks: (decision: string, document: string) =>
    invoke<DocumentBlock[]>("document_blocks", { decision, document }),
  place: (decision: string, placements: BlockPlacement[]) =>
    invoke<unknown>("place_blocks", { decision, placements }),
};

// One comparison in the list; "candidates" counts archived candidates too.
export interface DecisionRow {
  id: string;
  name: string;
  candidates: number;
  archived: boolean;
}

export const decisions = {
  list: () => invoke<DecisionRow[]>("list_decisions"),
  search: (query: string) => invoke<DecisionRow[]>("search_decisions", { query }),
  create: (name: string) => invoke<DecisionRow>("create_decision", { name }),
  // Answers the renamed decision's view.
  rename: (decision: string, name: string) => invoke<unknown>("rename_decision", { decision, name }),
  archive: (decision: string, archived: boolean) =>
    invoke<null>("archive_decision", { decision, archived }),
  deleteArchived: (decision: string) => invoke<null>("delete_archived_decision", { decision }),
};

export type Status = "INBOX" | "CONSIDERING";

// Answers of the commands that change a decision: its whole view.
export const candidates = {
  add: (decision: string, title: string) => invoke<unknown>("add_candidate", { decision, title }),
  update: (
    decision: string,
    candidate: string,
    texts: { title: string; subtitle: string | null; notes: string; content: string | null },
  ) => invoke<unknown>("update_candidate", { decision, candidate, ...texts }),
  setStatus: (decision: string, candidate: string, status: Status) =>
    invoke<unknown>("set_candidate_status", { decision, candidate, status }),
  setArchived: (decision: string, candidate: string, archived: boolean) =>
    invoke<unknown>("set_candidate_archived", { decision, candidate, archived }),
  setEachArchived: (decision: string, ids: string[], archived: boolean) =>
    invoke<unknown>("set_candidates_archived", { decision, candidates: ids, archived }),
  confirm: (decision: string, candidate: string) =>
    invoke<unknown>("confirm_candidate", { decision, candidate }),
  // The current notes on the candidate and its files, newest first.
  annotations: (decision: string, candidate: string) =>
    invoke<unknown[]>("candidate_annotations", { decision, candidate }),
};

export const attributes = {
  setText: (decision: string, candidate: string, key: string, text: string) =>
    invoke<unknown>("set_text_attribute", { decision, candidate, key, text }),
  remove: (decision: string, candidate: string, key: string) =>
    invoke<unknown>("remove_text_attribute", { decision, candidate, key }),
  confirm: (decision: string, candidate: string, key: string) =>
    invoke<unknown>("confirm_attribute", { decision, candidate, key }),
};

export type RankingGoal =
  | { goal: "pick_one" }
  | { goal: "shortlist"; k: number }
  | { goal: "rank_all" }
  | { goal: "explore" };

export type Pairing = "by_name" | "by_kind" | "by_index";

export interface RequirementTest {
  op: "UNDER" | "AT_MOST" | "AT_LEAST" | "OVER";
  amount: number;
  unit: "MONEY" | "DAYS" | "WEEKS" | "MONTHS" | "YEARS" | "NUMBER";
  currency: string | null;
}

export interface Requirement {
  id: string;
  key: string;
  rule: string;
  marks: [string, "PASSES" | "FAILS"][];
  test: RequirementTest | null;
}

export const settings = {
  goal: (decision: string, goal: RankingGoal) => invoke<unknown>("set_goal", { decision, goal }),
  criterion: (decision: string, criterion: string | null) =>
    invoke<unknown>("set_criterion", { decision, criterion }),
  cardKeys: (decision: string, keys: string[]) =>
    invoke<unknown>("set_card_keys", { decision, keys }),
  dimensions: (decision: string, names: string[]) =>
    invoke<unknown>("set_dimensions", { decision, names }),
  pairing: (decision: string, pairing: Pairing[]) =>
    invoke<unknown>("set_pairing", { decision, pairing }),
  requirements: (decision: string, requirements: Requirement[]) =>
    invoke<unknown>("set_requirements", { decision, requirements }),
};

// The owner's answer to the canonical pair left-right; winner null means equal.
export interface Choice {
  left: string;
  right: string;
  winner: string | null;
  blind: boolean;
  inPlace: boolean;
  positionA?: string | null;
  sides?: SideViewing[] | null;
}

// Answering commands answer the whole decision view.
export const judging = {
  record: (decision: string, choice: Choice) =>
    invoke<unknown>("record_choice", { decision, ...choice }),
  skip: (decision: string, left: string, right: string) =>
    invoke<unknown>("skip_comparison", { decision, left, right }),
  withdraw: (decision: string, eventId: string) =>
    invoke<unknown>("retire_event", { decision, eventId }),
  noteBlind: (decision: string, on: boolean) => invoke<null>("note_blind", { decision, on }),
};

export interface WitnessStep {
  from: string;
  to: string;
  event: string;
  context: string | null;
  equivalent: boolean;
}

// How a stands to b; kind only for GREATER, LESS and EQUIVALENT.
export interface PairStanding {
  relation: "GREATER" | "LESS" | "EQUIVALENT" | "UNKNOWN" | "CONFLICTED";
  kind?: "DIRECT" | "INFERRED";
  witness: WitnessStep[] | null;
}

// A cycle or tie contradiction among the recorded answers, with the answers that form it.
export interface Conflict {
  kind: "CYCLE" | "TIE_CONTRADICTION";
  members: string[];
  edges: unknown[];
}

export const pairs = {
  standing: (decision: string, a: string, b: string) =>
    invoke<PairStanding>("pair_standing", { decision, a, b }),
  note: (decision: string, left: string, right: string) =>
    invoke<string | null>("comparison_note", { decision, left, right }),
  setNote: (decision: string, left: string, right: string, note: string) =>
    invoke<unknown>("set_comparison_note", { decision, left, right, note }),
  historicalConflicts: (decision: string) => invoke<Conflict[]>("historical_conflicts", { decision }),
};
