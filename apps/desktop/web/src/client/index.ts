// The command client: the only road from the page to the core. `api` has one function a
// routed command, generated with its argument record and answer type from the command
// table; `on` listens to an event the core sends.
export { api, on } from "../generated/client";
export type { Command } from "../generated/client";
