// The workspace as the page opens it: the installation's name, and opening, renaming,
// archiving, deleting and making a decision.
import { signal } from "@preact/signals";
import { api } from "../client";
import { decision, rememberDecision } from "../decision";
import { sentence } from "../shell";
import type { DecisionRow, Instance } from "../types";
import { apply, landView, view, viewTicket } from "./decisionView";
import { readHistory } from "./history";
import { unread } from "./importing";
import { decisions, loadDecisions } from "./list";
import { analyses, derivePreviews } from "./media";
import { NO_FILTERS, blind, blindByDefault, editing, failure, filters, selected, tab } from "./screen";

export const workspaceReady = signal(false);
export const instance = signal<Instance | null>(null);

export async function loadInstance(): Promise<void> {
  try {
    instance.value = await api.thisInstance();
  } catch (e) {
    failure.value = sentence(e);
  }
}

export async function nameInstance(name: string): Promise<void> {
  try {
    instance.value = await api.nameThisInstance({ name });
    failure.value = null;
  } catch (e) {
    failure.value = sentence(e);
  }
}


// The first row that is not archived, else the first row.
function firstOpenable(rows: DecisionRow[], except?: string): DecisionRow | undefined {
  return rows.find((r) => !r.archived && r.id !== except) ?? (except ? undefined : rows[0]);
}

export async function load(): Promise<void> {
  await loadInstance();
  await loadDecisions();
  const rows = decisions.value;
  if (rows.length === 0) {
    view.value = null;
    workspaceReady.value = true;
    return;
  }
  if (!rows.some((r) => r.id === decision.value)) rememberDecision(firstOpenable(rows)!.id);
  const opened = decision.value;
  await apply(() => api.decisionView());
  workspaceReady.value = true;
  void derivePreviews(opened);
}

export async function openDecision(id: string): Promise<void> {
  if (id === decision.value) return;
  rememberDecision(id);
  selected.value = new Set();
  filters.value = { ...NO_FILTERS };
  editing.value = null;
  analyses.value = new Map();
  unread.value = [];
  await load();
}

export async function renameDecision(id: string, name: string): Promise<void> {
  const ticket = viewTicket(id);
  try {
    landView(ticket, await api.renameDecision({ decision: id, name }));
  } catch (e) {
    failure.value = sentence(e);
  }
  await loadDecisions();
  await rereadHistoryOf(id);
}

// A rename or an archive is a step of that decision's history: Undo must offer it.
async function rereadHistoryOf(id: string): Promise<void> {
  if (id !== decision.value) return;
  try {
    await readHistory(id);
  } catch {
    // the buttons keep what they said; the next change reads them again
  }
}

export async function archiveDecision(id: string, archived: boolean): Promise<void> {
  try {
    await api.archiveDecision({ decision: id, archived });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  await loadDecisions();
  if (archived && id === decision.value) {
    const next = firstOpenable(decisions.value, id);
    if (next) return openDecision(next.id);
  }
  await rereadHistoryOf(id);
}

export async function deleteArchivedDecision(id: string): Promise<void> {
  const wasOpen = id === decision.value;
  try {
    await api.deleteArchivedDecision({ decision: id });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  if (wasOpen) await load();
  else await loadDecisions();
  failure.value = null;
}

export async function newDecision(name: string): Promise<void> {
  let row: DecisionRow;
  try {
    row = await api.createDecision({ name });
  } catch (e) {
    failure.value = sentence(e);
    return;
  }
  blind.value = blindByDefault.value;
  if (tab.value === "preferences" || tab.value === "help") tab.value = "cards";
  await openDecision(row.id);
  await loadDecisions();
}
