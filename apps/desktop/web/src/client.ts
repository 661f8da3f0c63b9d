// The command client: one function per command, named by role, with camelCase keys.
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
