// Which end of the Connect view is shown: kept here, outside the view, so that a person
// who leaves the join end for another tab comes back to it.
import { signal } from "@preact/signals";

export type ConnectEnd = "host" | "join";

export const connectEnd = signal<ConnectEnd>("host");
