// Client functions of commands whose rows the router does not have yet. They keep the
// same form as the rest of `api`; each moves into its group as its row lands, and the
// router's table test then holds it against that row. Until then a call answers the
// router's "Command … not found" sentence, which the page shows like any refusal.
import { decision } from "../decision";
import { invoke } from "../shell";
import type { ExportOutcome, Proposal, RenderedExport } from "../types";

const open = () => decision.value;

export const awaiting = {
  readListFile: (path: string) => invoke<string>("read_list_file", { path }),
  proposeCandidates: (path: string, listed: string[] = [], relatedFiles = false, ocrImages = false) =>
    invoke<Proposal>("propose_candidates", { decision: open(), path, listed, relatedFiles, ocrImages }),
  exportHistory: (path: string) =>
    invoke<ExportOutcome>("export_history", { decision: open(), path }),
  // generated is the date as YYYY-MM-DD.
  renderDocument: (format: "markdown" | "csv" | "pdf", generated: string) =>
    invoke<RenderedExport>("render_document", { decision: open(), format, generated }),
  renderOriginals: (limit: number | null) =>
    invoke<RenderedExport>("render_originals", { decision: open(), limit }),
  commitExport: (temp: string, destination: string) =>
    invoke<ExportOutcome>("commit_export", { temp, destination }),
  discardExport: (temp: string) => invoke<null>("discard_export", { temp }),
};
