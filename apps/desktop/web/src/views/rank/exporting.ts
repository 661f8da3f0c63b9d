// Running an export from the ranking screen: every export is rendered first and saved
// second, so the person chooses where only once the file exists; a cancelled choice
// discards the render.
import { api, on } from "../../client";
import { dialogs, documentsFolder, sentence, type Unlisten } from "../../shell";
import { failure, notice } from "../../state";
import type { ExportProgress, RenderedExport } from "../../types";

export type { ExportProgress };

export type ExportKind = "markdown" | "csv" | "pdf" | "originals";

const FILTERS: Record<ExportKind, { name: string; extensions: string[] }> = {
  markdown: { name: "Markdown", extensions: ["md"] },
  csv: { name: "CSV", extensions: ["csv"] },
  pdf: { name: "PDF", extensions: ["pdf"] },
  originals: { name: "Zip archive", extensions: ["zip"] },
};

export function progressWords(p: ExportProgress): string {
  switch (p.stage) {
    case "reading":
      return "Reading the comparison";
    case "media":
      return `Preparing media ${p.done} of ${p.total}`;
    case "composing":
      return "Composing the report";
    case "packing":
      return `Packing file ${p.done} of ${p.total}`;
    default:
      return p.total > 0 ? `Printing page ${p.done} of ${p.total}` : "Printing";
  }
}

const files = (n: number) => (n === 1 ? "file" : "files");

// The generation date, from the UTC clock, as YYYY-MM-DD.
export const today = () => new Date().toISOString().slice(0, 10);

async function choosePath(render: RenderedExport, kind: ExportKind): Promise<string | null> {
  const folder = await documentsFolder();
  const defaultPath = folder ? `${folder}/${render.suggested}` : render.suggested;
  return dialogs.save({ defaultPath, filters: [FILTERS[kind]] });
}

function discard(render: RenderedExport) {
  api.discardExport({ temp: render.temp }).catch(() => {});
}

async function exportSteps(kind: ExportKind, clear: () => void): Promise<string | null> {
  if (kind !== "originals") {
    const render = await api.renderDocument({ format: kind, generated: today() });
    clear();
    const path = await choosePath(render, kind);
    if (path === null) return discard(render), null;
    const outcome = await api.commitExport({ temp: render.temp, destination: path });
    return `Exported to ${outcome.path}`;
  }
  const render = await api.renderOriginals({ limit: null });
  clear();
  const omitted = render.expected - render.count;
  if (omitted > 0) {
    const go = await dialogs.confirm(
      `${render.count} of ${render.expected} original files are available on this computer. ${omitted} unavailable ${files(omitted)} will be omitted. Files held only by connected participants are not fetched.`,
      { title: "Export available originals?", kind: "warning" },
    );
    if (!go) return discard(render), null;
  }
  const path = await choosePath(render, kind);
  if (path === null) return discard(render), null;
  const outcome = await api.commitExport({ temp: render.temp, destination: path });
  return omitted > 0
    ? `Packed ${render.count} of ${render.expected} available original files into ${outcome.path}; ${omitted} omitted`
    : `Packed all ${render.count} original ${files(render.count)} into ${outcome.path}`;
}

// Listens to progress before anything is asked of the core, so no early report is
// missed, and always stops listening, whatever the outcome.
export async function runExport(kind: ExportKind, onProgress: (p: ExportProgress | null) => void): Promise<void> {
  let unlisten: Unlisten | null = null;
  try {
    unlisten = on("export_progress", (p) => onProgress(p.stage === "done" ? null : p));
  } catch {
    // the export runs without a progress display
  }
  try {
    const said = await exportSteps(kind, () => onProgress(null));
    if (said !== null) notice.value = said;
  } catch (e) {
    failure.value = sentence(e);
  } finally {
    try {
      unlisten?.();
    } catch {
      // nothing to give back
    }
    onProgress(null);
  }
}
