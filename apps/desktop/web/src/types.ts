// The records the core answers, as the page reads them (JSON keys unchanged).

export type MediaKind = "IMAGE" | "AUDIO" | "VIDEO" | "TEXT" | "DOCUMENT" | "OTHER";

export interface FocalRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MediaItem {
  id: string;
  path: string;
  checksum?: string | null;
  kind: MediaKind;
  role?: string;
  focal_region?: FocalRegion | null;
  missing?: boolean;
  size_bytes?: number | null;
  preview?: string | null;
  // Bytes a host sent, for a comparison judged for another machine.
  src?: string;
}

export type AttrValue =
  | { type: "text" | "long_text" | "date" | "enum" | "url"; value: string }
  | { type: "number"; value: number }
  | { type: "currency"; value: { minor_units: number; code: string } }
  | { type: "duration"; value: { seconds: number } }
  | { type: "boolean"; value: boolean }
  | { type: "rating"; value: { value: number; out_of: number } };

// Where a value or passage was read (the store's provenance record, keys unchanged).
export interface Provenance {
  document: string;
  sheet?: string | null;
  page?: number | null;
  rect?: FocalRegion | null;
  picture?: string | null;
  confidence?: number | null;
  before: string;
  quote: string;
  after: string;
}

export type ValueSource = "USER" | "EXTRACTED" | "AI_INFERRED" | "IMPORTED";
export type ReviewState = "UNREVIEWED" | "CONFIRMED" | "CORRECTED";

export interface AttributeValue {
  value: AttrValue;
  source: ValueSource;
  source_ref: string | null;
  provenance: Provenance | null;
  confidence: number | null;
  review_state: ReviewState;
  user_override: AttrValue | null;
}

export interface HeldBlock {
  id: string;
  document: string;
  position: number;
  line_start: number;
  line_end: number;
  text: string;
  provenance: Provenance | null;
  placed_by: "READER" | "USER";
}

export type CandidateStatus = "INBOX" | "CONSIDERING";

export interface Candidate {
  id: string;
  title: string;
  subtitle: string | null;
  notes: string;
  content: string | null;
  status: CandidateStatus;
  archived: boolean;
  eligibility?: "ELIGIBLE" | "INELIGIBLE" | "UNKNOWN";
  variant_group?: string | null;
  tags: string[];
  attributes: [string, AttributeValue][];
  media: MediaItem[];
  blocks: HeldBlock[];
  created_at?: number;
  updated_at?: number;
}

export type RankingGoal =
  | { goal: "pick_one" }
  | { goal: "shortlist"; k: number }
  | { goal: "rank_all" }
  | { goal: "explore" };

export type RankingStatus =
  | { status: "TOTAL_ORDER" | "PARTIAL_ORDER" | "BEST_ONLY_RESOLVED" | "CYCLIC" }
  | { status: "TOP_K_RESOLVED"; k: number }
  | { status: "INSUFFICIENT_INFORMATION" };

export interface RankRow {
  from: number;
  to: number;
  kind: "RESOLVED" | "TIED" | "UNRESOLVED" | "CONFLICTED";
  members: string[];
}

export interface RankingStats {
  candidates: number;
  direct_relations: number;
  superseded_events: number;
  inferred_relations: number;
  unresolved_pairs: number;
  conflicted_pairs: number;
  skipped_pairs: number;
  conflicts: number;
  retired_relations: number;
}

export interface Ranking {
  goal: RankingGoal;
  status: RankingStatus;
  rows: RankRow[];
  stats: RankingStats;
  conflicts: unknown[];
}

export type Reason =
  | "RESOLVE_CONFLICT"
  | "NARROW_TOP"
  | "SHORTLIST_BOUNDARY"
  | "MAXIMIZE_INFERENCE"
  | "UNEXPLORED"
  | "CROSS_CHECK";

export interface Comparison {
  left: string;
  right: string;
  reason: Reason;
  expected_gain: number;
}

export interface Standing {
  candidate: string;
  direct_comparisons: number;
  unresolved: number;
  in_conflict: boolean;
}

export type Pairing = "by_name" | "by_kind" | "by_index";

export interface DecisionView {
  name: string;
  workspace: string;
  candidates: Candidate[];
  ranking: Ranking;
  next_question: Comparison | null;
  standings: Standing[];
  has_conflicts: boolean;
  crosschecks: {
    asked: number;
    matched: number;
    reversed: number;
    equal: number;
    skipped: number;
    disagreements: { left: string; right: string; reversed: boolean }[];
  };
  counterbalancing: { counterbalanced: number; decided: number; position_a_wins: number };
  pairing: Pairing[];
  card_keys: string[];
  dimensions: string[];
  requirements: Requirement[];
  criterion: string | null;
  criterion_version: number;
}

// One decision of the list.
export interface DecisionRow {
  id: string;
  name: string;
  candidates: number;
  archived: boolean;
}

export interface Instance {
  name: string;
  id: string;
}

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

export interface AudioAnalysis {
  peaks: number[];
  rms_dbfs: number;
  peak_dbfs: number;
}

export interface Update {
  checking: boolean;
  running: string;
  available: string | null;
  notes: string | null;
  can_open: boolean;
  trouble: string | null;
}

// A document the last reading got nothing out of, with its reason.
export interface Unread {
  document: string;
  why: string;
}

// Candidates a reading proposes out of a document, waiting for the prune.
export interface Proposal {
  reading: string;
  decision: string;
  listed: string[];
  candidates: unknown[];
  unread: Unread[];
}

export interface StructuredPreview {
  fields: string[];
  records: number;
}

// How a folder's files become candidates.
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
  view: DecisionView;
}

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

// A note on a comparison, a candidate or one of its files; never changed once written.
export interface Annotation {
  id: string;
  subject:
    | { kind: "comparison"; left: string; right: string; criterion_version: number }
    | { kind: "candidate"; candidate: string }
    | { kind: "media"; candidate: string; media: string };
  locus:
    | { kind: "whole_comparison" }
    | { kind: "time_range"; start: number; end: number }
    | ({ kind: "image_rect" } & FocalRegion)
    | { kind: "text_span"; before: string; quote: string; after: string };
  note: string;
  author: string;
  supersedes: string | null;
  created: number;
}

export interface Holder {
  candidate: string;
  placed_by: "READER" | "USER";
}

// One block of a document with the candidates that hold it.
export type DocumentBlock = Omit<HeldBlock, "placed_by"> & { owners: Holder[] };

// The whole new holder set of one block; an empty list leaves it unclaimed.
export interface BlockPlacement {
  block: string;
  held_by: Holder[];
}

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

// A render waiting in the private area until the person chooses where it goes.
export interface RenderedExport {
  temp: string;
  suggested: string;
  count: number;
  expected: number;
}

export interface ExportOutcome {
  path: string;
  count: number;
}
