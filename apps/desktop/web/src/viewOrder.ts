// The order of views from the core. Requests overlap, so which answer may reach the
// screen is decided by counters, not by arrival: `requested` counts view-returning
// requests, `landed` is the seq of the view on screen, `rereading` the fresh read in
// flight (one at a time), and `again` says a view was dropped while that read was out.
// `revision` is the core's number for the view on screen (0 for none), sent with every
// request that answers a view so that only what changed since comes back; `held` keeps the
// last few views landed with a revision, as an answer may be the change since one a little
// older than the newest when requests overlap.
import type { DecisionView } from "./types";

export interface ViewTicket {
  seq: number;
  decision: string;
}

export const viewOrder = {
  requested: 0,
  landed: 0,
  rereading: null as Promise<boolean> | null,
  again: false,
  revision: 0,
  held: [] as DecisionView[],
};
