// The records the core answers and reads: generated from the command table during the
// page's build (src/generated/types.ts).
export type * from "./generated/types";
