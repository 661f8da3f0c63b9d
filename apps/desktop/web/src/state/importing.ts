// A folder's import: the question it asks first, its report as one notice, and what a
// reading of documents left unread.
import { signal } from "@preact/signals";
import { api } from "../client";
import { decision } from "../decision";
import { sentence } from "../shell";
import type { FolderPreview, ImportAs, IngestReport, Unread } from "../types";
import { apply, landView, view, viewTicket } from "./decisionView";
import { loadDecisions } from "./list";
import { readHistory } from "./history";
import { derivePreviews } from "./media";
import { failure, notice, tab } from "./screen";

export interface Reading {
  done: number;
  total: number;
  titles: string[];
}

export const importQuestion = signal<{ path: string; preview: FolderPreview } | null>(null);
export const reading = signal<Reading | null>(null);
export const unread = signal<Unread[]>([]);

// "9 added · 1 unreadable", or the sentence for nothing at all.
export function importNotice(report: IngestReport): string {
  const parts: string[] = [];
  if (report.created) parts.push(`${report.created} added`);
  if (report.updated) parts.push(`${report.updated} updated`);
  if (report.unchanged) parts.push(`${report.unchanged} unchanged`);
  const waiting = report.needs_interpretation;
  if (waiting) {
    parts.push(`${waiting} ${waiting === 1 ? "document" : "documents"} noted, not yet interpreted`);
  }
  if (report.unreadable.length) parts.push(`${report.unreadable.length} unreadable`);
  return parts.length ? parts.join(" · ") : "Nothing to import from that folder";
}

export async function runImport(path: string, plan: ImportAs, ocrImages = false): Promise<void> {
  importQuestion.value = null;
  unread.value = [];
  const into = decision.value;
  const ticket = viewTicket(into);
  try {
    const outcome = await api.ingestFolder({ decision: into, path, plan, ocrImages });
    // The import is one step of the history: Undo offers it as soon as the view lands.
    if (landView(ticket, outcome.view)) void readHistory(into).catch(() => {});
    void loadDecisions();
    void derivePreviews(into);
    if (decision.value !== into) return;
    failure.value = null;
    notice.value = importNotice(outcome.report);
    tab.value = "cards";
  } catch (e) {
    if (decision.value === into) failure.value = sentence(e);
  }
}

// A table's import answers the view alone; what it added is what the view holds that the
// one on screen did not, said as a folder's import says it.
export async function runStructuredImport(args: Parameters<typeof api.importStructuredFile>[0]): Promise<void> {
  const into = decision.value;
  const before = new Set((view.value?.candidates ?? []).map((c) => c.id));
  const done = await apply(() => api.importStructuredFile(args));
  if (!done || decision.value !== into) return;
  const added = (view.value?.candidates ?? []).filter((c) => !before.has(c.id)).length;
  notice.value = added ? `${added} added` : "Nothing to import from that file";
}
