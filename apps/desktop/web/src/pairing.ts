// Which item of one candidate answers an item of another, by the decision's rules tried
// in order; the first rule that resolves wins.
import type { MediaItem, Pairing } from "./types";

function basename(path: string): string {
  return (path.split("/").pop() ?? "").toLowerCase();
}

// The name without its last extension; a leading dot does not begin one.
function stem(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

function byName(from: MediaItem[], to: MediaItem[], at: number): number | null {
  const name = basename(from[at].path);
  const same = to.findIndex((m) => basename(m.path) === name);
  if (same >= 0) return same;
  const s = stem(name);
  const alike = to.findIndex((m) => stem(basename(m.path)) === s);
  return alike >= 0 ? alike : null;
}

function byKind(from: MediaItem[], to: MediaItem[], at: number): number | null {
  const kind = from[at].kind;
  if (from.filter((m) => m.kind === kind).length !== 1) return null;
  const there = to.filter((m) => m.kind === kind);
  return there.length === 1 ? to.indexOf(there[0]) : null;
}

function byIndex(_from: MediaItem[], to: MediaItem[], at: number): number | null {
  return at < to.length ? at : null;
}

const RULES: Record<Pairing, typeof byName> = {
  by_name: byName,
  by_kind: byKind,
  by_index: byIndex,
};

export function corresponds(
  rules: readonly Pairing[],
  from: MediaItem[],
  to: MediaItem[],
  at: number,
): number | null {
  if (at < 0 || at >= from.length) return null;
  for (const rule of rules) {
    const found = RULES[rule]?.(from, to, at) ?? null;
    if (found !== null) return found;
  }
  return null;
}
