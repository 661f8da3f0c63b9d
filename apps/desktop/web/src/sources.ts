// Where a candidate's words were read: the runs of its content that came out of
// documents, the hue each document is tinted with, and who holds a paragraph; the
// components in components/Source draw them.
import { fnv32 } from "./blind";

// What these helpers read of a block placed on a candidate.
export interface RunBlock {
  id: string;
  document: string;
  text: string;
  provenance: unknown | null;
  placed_by: "READER" | "USER";
}

export interface Run<B extends RunBlock = RunBlock> {
  text: string;
  block: B | null;
}

export const SOURCE_HUE_START = 205;

// The part of a path after its last "/" or "\".
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

// Each block claims the first occurrence of its text at or after the cursor; a block whose
// text does not occur there marks nothing and the walk goes on. Positions are in UTF-16
// code units, as the page's strings count them.
export function walkRuns<B extends RunBlock>(content: string, blocks: readonly B[]): Run<B>[] {
  const runs: Run<B>[] = [];
  let cursor = 0;
  for (const block of blocks) {
    if (block.text === "") continue;
    const at = content.indexOf(block.text, cursor);
    if (at < 0) continue;
    if (at > cursor) runs.push({ text: content.slice(cursor, at), block: null });
    runs.push({ text: block.text, block });
    cursor = at + block.text.length;
  }
  if (cursor < content.length) runs.push({ text: content.slice(cursor), block: null });
  return runs;
}

// FNV-1a over the text's UTF-16 code units, unsigned 32-bit.
export function hueSeed(text: string): number {
  return fnv32(text);
}

// Hues spread evenly round the wheel from 205°, the documents ordered by seed (equal seeds
// keep their order).
export function sourcePalette(documents: readonly string[]): Map<string, number> {
  const distinct = [...new Set(documents)];
  const ordered = distinct
    .map((d, i) => ({ d, i, seed: hueSeed(d) }))
    .sort((a, b) => a.seed - b.seed || a.i - b.i);
  const n = ordered.length;
  return new Map(ordered.map(({ d }, i) => [d, (SOURCE_HUE_START + (i * 360) / n) % 360]));
}

export function sourceHue(document: string, documents: readonly string[]): number {
  return sourcePalette(documents).get(document) ?? SOURCE_HUE_START;
}

export function palette(blocks: readonly RunBlock[]): Map<string, number> {
  return sourcePalette(blocks.filter((b) => b.provenance != null).map((b) => b.document));
}

export type PlacedBy = "READER" | "USER";

// Every candidate among `among` holding the block, with how it was placed there.
export function ownersOf(
  block: string,
  among: readonly { id: string; blocks: readonly RunBlock[] }[],
): Map<string, PlacedBy> {
  const owners = new Map<string, PlacedBy>();
  for (const c of among) {
    const held = c.blocks.find((b) => b.id === block);
    if (held) owners.set(c.id, held.placed_by);
  }
  return owners;
}

export interface Holder {
  candidate: string;
  placed_by: PlacedBy;
}

// The owners after ticking or unticking one candidate: a new holder is placed by the user;
// the others keep how they were placed.
export function toggledHolders(owners: ReadonlyMap<string, PlacedBy>, candidate: string): Holder[] {
  const next = new Map(owners);
  if (next.has(candidate)) next.delete(candidate);
  else next.set(candidate, "USER");
  return [...next].map(([c, placed_by]) => ({ candidate: c, placed_by }));
}

// "sheet {}" and "page {}" joined by " · ", sheet first; an empty sheet name is no place.
export function placeOf(p: { sheet?: string | null; page?: number | null }): string {
  const parts: string[] = [];
  if (p.sheet) parts.push(`sheet ${p.sheet}`);
  if (p.page !== null && p.page !== undefined) parts.push(`page ${p.page}`);
  return parts.join(" · ");
}

export function confidenceLine(confidence: number): string {
  return `Read off the page, ${Math.round(confidence * 100)}% sure`;
}
