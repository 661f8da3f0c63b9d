// How much of each item on the stage the judge has consumed, sent with the answer so that a
// judgement can later be weighed by what was actually seen or heard. One registry for the
// whole page, keyed by a media item's id, or by the candidate's id for a text candidate
// without media. Entries only grow until `resetCoverage`, which the A/B screen calls when
// the pair on screen changes.
import { signal } from "@preact/signals";

export type MediaKind = "IMAGE" | "AUDIO" | "VIDEO" | "TEXT" | "DOCUMENT" | "OTHER";

export interface ItemViewing {
  media: string;
  kind: MediaKind;
  coverage: number;
  seen: boolean;
}

export interface SideViewing {
  position: "A" | "B";
  candidate: string;
  coverage: number;
  items: ItemViewing[];
}

// What `sideViewing` reads of a candidate; the decision view's candidate has all of it.
export interface ViewedCandidate {
  id: string;
  content?: string | null;
  media: ReadonlyArray<{ id: string; kind: MediaKind }>;
}

interface Entry {
  coverage: number;
  seen: boolean;
}

const registry = new Map<string, Entry>();

// Bumped on every change, so a reader that draws coverage subscribes to it.
export const coverageTick = signal(0);

function clamp01(x: number): number {
  return Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0;
}

function update(key: string, coverage: number): void {
  const old = registry.get(key);
  const next = { coverage: Math.max(old?.coverage ?? 0, coverage), seen: true };
  if (old && old.coverage === next.coverage && old.seen) return;
  registry.set(key, next);
  coverageTick.value += 1;
}

// Records a consumed fraction (furthest play position over the length, or 1 for an item
// fully in view) and marks the item seen; the furthest point reached stands.
export function noteCoverage(key: string, fraction: number): void {
  update(key, clamp01(fraction));
}

// Marks the item seen without adding coverage.
export function noteSeen(key: string): void {
  update(key, 0);
}

export function resetCoverage(): void {
  if (registry.size === 0) return;
  registry.clear();
  coverageTick.value += 1;
}

export function coverageOf(key: string): Entry {
  return registry.get(key) ?? { coverage: 0, seen: false };
}

// One side of the answered pair as the judgement carries it: the candidate's media in
// stored order, or one TEXT item under the candidate's id when it has no media but shows
// its own text; the side's coverage is the mean of its items', 0 without items.
export function sideViewing(position: "A" | "B", candidate: ViewedCandidate): SideViewing {
  const keys: { media: string; kind: MediaKind }[] =
    candidate.media.length > 0
      ? candidate.media.map((m) => ({ media: m.id, kind: m.kind }))
      : (candidate.content ?? "").trim() !== ""
        ? [{ media: candidate.id, kind: "TEXT" }]
        : [];
  const items = keys.map(({ media, kind }) => ({ media, kind, ...coverageOf(media) }));
  const coverage =
    items.length === 0 ? 0 : items.reduce((sum, i) => sum + i.coverage, 0) / items.length;
  return { position, candidate: candidate.id, coverage, items };
}
