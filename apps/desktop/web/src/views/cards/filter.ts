// The cards screen's filters. They narrow browsing only: the A/B and ranking screens read
// the unfiltered view, so a filter never changes which question is asked.
import { effective, formatValue } from "../../format";
import type { Candidate } from "../../types";

export interface Filters {
  text: string;
  newOnly: boolean;
}

// Built from the stored texts whatever the blind switch says, with every value as it is
// displayed, so "£740" finds a price stored in minor units.
function haystack(c: Candidate): string {
  const parts = [c.title, c.subtitle ?? "", c.notes, ...c.tags];
  for (const [key, a] of c.attributes) parts.push(key, formatValue(effective(a)));
  return parts.join(" ").toLowerCase();
}

export function applyFilters<C extends Candidate>(
  candidates: readonly C[],
  filters: Filters,
): C[] {
  const needle = filters.text.trim().toLowerCase();
  return candidates.filter(
    (c) => (needle === "" || haystack(c).includes(needle)) && (!filters.newOnly || compared(c) === 0),
  );
}

// How often the candidate was compared directly; none when archived.
export function compared(c: Candidate): number {
  return c.standing?.direct_comparisons ?? 0;
}

export function activeFilters(filters: Filters): number {
  return (filters.text.trim() !== "" ? 1 : 0) + (filters.newOnly ? 1 : 0);
}

export function isFiltering(filters: Filters): boolean {
  return activeFilters(filters) > 0;
}
