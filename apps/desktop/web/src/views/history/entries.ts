// How the history screen words, searches and dates the entries of a decision's log.
import type { HistoryEntry } from "../../types";

// The trimmed query in lower case; an entry matches on its text, a name, its number
// written in decimal, or its state.
export function matches(entry: HistoryEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return (
    entry.summary.toLowerCase().includes(q) ||
    entry.subjects.some((s) => s.toLowerCase().includes(q)) ||
    String(entry.seq).includes(q) ||
    entry.state.includes(q)
  );
}

export function countText(shown: number, total: number, searching: boolean): string {
  if (searching) return `${shown} of ${total} steps`;
  return total === 1 ? "1 recorded step, newest first" : `${total} recorded steps, newest first`;
}

// The text and the names an entry shows. Archiving and restoring the comparison itself
// name the comparison, not a candidate.
export function wording(entry: HistoryEntry, decisionName: string): { text: string; names: string[] } {
  if (entry.summary === "Archive this comparison") return { text: "Archive", names: [decisionName] };
  if (entry.summary === "Restore this comparison") return { text: "Restore", names: [decisionName] };
  return { text: entry.summary, names: entry.subjects };
}

// One or two names in quotation marks, joined by " over " for a judgement and " and "
// otherwise; null for none. More names go in a disclosure instead.
export function joinedNames(names: readonly string[], ordered: boolean): string | null {
  if (names.length === 0 || names.length > 2) return null;
  return names.map((n) => `“${n}”`).join(ordered ? " over " : " and ");
}

export const STATE_MARK: Record<HistoryEntry["state"], string | null> = {
  applied: null,
  undone: "undone",
  discarded: "abandoned",
};

function localDay(at: number): string {
  const d = new Date(at);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

// Whether a day row stands above entry i of the listed entries: above the first, and
// above any whose local day differs from the one listed before it; never for a time of 0.
export function startsDay(listed: readonly HistoryEntry[], i: number): boolean {
  const at = listed[i].at;
  if (at === 0) return false;
  return i === 0 || localDay(listed[i - 1].at) !== localDay(at);
}

export function dayLabel(at: number, now: Date = new Date()): string {
  const d = new Date(at);
  return d.toLocaleDateString(undefined, {
    weekday: "short",
    day: "numeric",
    month: "short",
    ...(d.getFullYear() === now.getFullYear() ? {} : { year: "numeric" }),
  });
}

export function timeLabel(at: number): string {
  if (at === 0) return "";
  return new Date(at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
}

// The file name offered for the export. A decision's name may hold "/" or "\", which
// would turn the proposal into a path into another folder; they are dropped.
export function exportName(decisionName: string | null | undefined): string {
  const name = (decisionName ?? "").replace(/[/\\\u0000]/g, "").trim();
  return `${name === "" ? "decision" : name} history.csv`;
}

// An Undo or Redo label ends with the titles of the candidates it is about, in quotation
// marks ("Remove “Oak”", "Choose “Oak” over “Pine”", "“Oak” and 3 more"). Under blind
// those titles are names the person chose not to see, so they are cut off.
const NAMES_AT_END = /\s*“[^”]*”(?:(?: over | and )“[^”]*”| and \d+ more)?$/;

export function stepLabel(label: string, blind: boolean): string {
  return blind ? label.replace(NAMES_AT_END, "") : label;
}
