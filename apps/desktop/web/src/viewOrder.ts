// The order of views from the core. Requests overlap, so which answer may reach the
// screen is decided by counters, not by arrival: `requested` counts view-returning
// requests, `landed` is the seq of the view on screen, `rereading` the fresh read in
// flight (one at a time), and `again` says a view was dropped while that read was out.
export interface ViewTicket {
  seq: number;
  decision: string;
}

export const viewOrder = {
  requested: 0,
  landed: 0,
  rereading: null as Promise<boolean> | null,
  again: false,
};
