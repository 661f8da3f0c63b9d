// Blind display: what it hides (labels, never the material), the candidates' letter names
// under it, and which side of the screen each candidate of a pair sits on.
import { computed } from "@preact/signals";
import { candidates } from "./state";
import type { Candidate } from "./types";

export const LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Drawn at every loading of the page and never stored, so a restart shows another
// arrangement of the same workspace.
export const SALT = Math.random().toString(36).slice(2);

// 32-bit FNV-1a over UTF-16 code units.
export function fnv32(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

// A to Z, then AA, AB and so on, as a spreadsheet numbers its columns.
export function letterName(index: number): string {
  let n = index + 1;
  let out = "";
  while (n > 0) {
    const r = (n - 1) % 26;
    out = LETTERS[r] + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

// Depends only on the set of ids (and the salt), so a letter never moves between
// candidates while the set stays the same.
export function pseudonyms(list: { id: string }[], salt: string = SALT): Map<string, string> {
  const sorted = list
    .map((c) => ({ id: c.id, hash: fnv32(salt + c.id) }))
    .sort((a, b) => a.hash - b.hash || a.id.localeCompare(b.id));
  return new Map(sorted.map((c, i) => [c.id, letterName(i)]));
}

export const blindNames = computed(() => pseudonyms(candidates.value));

// Whether the pair is drawn with the right candidate as A; fixed while the pair is on
// screen, blind or not.
export function swapSides(left: string, right: string, salt: string = SALT): boolean {
  return (fnv32(`${salt}:${left}:${right}`) & 1) === 1;
}

export function displayTitle(c: Candidate, blind: boolean, names: Map<string, string>): string {
  return blind ? `Candidate ${names.get(c.id) ?? "?"}` : c.title;
}

export function displaySubtitle(c: Candidate, blind: boolean): string {
  return blind ? "" : (c.subtitle ?? "");
}

export function displayNotes(c: Candidate, blind: boolean): string {
  return blind ? "" : c.notes;
}

// The candidate's own text is the material itself and is never withheld.
export function displayContent(c: Candidate): string | null {
  const text = c.content?.trim();
  return text ? text : null;
}

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Under blind the material stays but the name it repeats does not: a table row's text holds
// the very field the candidate was named from. Each whole-word occurrence of the title, in
// any case, becomes `as`, the name the screen shows for it.
export function maskOwnName(text: string, c: Candidate, as: string): string {
  const name = c.title.trim();
  if (name === "") return text;
  const word = new RegExp(`(^|[^\\p{L}\\p{N}])${escaped(name)}(?=[^\\p{L}\\p{N}]|$)`, "giu");
  return text.replace(word, (_, before: string) => before + as);
}

// The candidate's own text as a screen shows it: under blind with its name masked.
export function shownContent(c: Candidate, blind: boolean, as: string): string | null {
  const text = displayContent(c);
  return text !== null && blind ? maskOwnName(text, c, as) : text;
}
