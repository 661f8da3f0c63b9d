// The records the core answers and reads: generated from the command table during the
// page's build (src/generated/types.ts).
export type * from "./generated/types";

// The page's own records of reading candidates out of a document, kept for the prune and
// the trouble list until the command that answers them is routed.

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
