// The level comparison of two recordings (or two clips' sound): whether one is audibly
// louder, the trim that matches one to the other, and whether raising the quieter one would
// clip it. Levels are the analysis's average levels in dBFS.

export type Side = 0 | 1;

// The gap at which the loudness warning shows.
export const AUDIBLE_DB = 1.5;
// A clip at or below this average level has no sound to judge.
export const SILENT_DB = -60;

export interface LevelFacts {
  rms: [number | null, number | null];
  peak: [number | null, number | null];
}

export interface Levels {
  measured: boolean; // both levels known
  silent: [boolean, boolean];
  comparable: boolean;
  gap: number; // |L0 − L1| when comparable, else 0
  louder: Side;
  onlySilent: Side | null;
  levelled: boolean; // either trim touched
  matchedTo: Side | null;
}

// `silence` counts a silent side as incomparable (the video comparator); the sound
// comparator compares any two measured levels.
export function deriveLevels(
  facts: LevelFacts,
  trims: readonly [number, number],
  silence: boolean,
): Levels {
  const [l0, l1] = facts.rms;
  const measured = l0 !== null && l1 !== null;
  const silent: [boolean, boolean] = silence
    ? [l0 !== null && l0 <= SILENT_DB, l1 !== null && l1 <= SILENT_DB]
    : [false, false];
  const comparable = measured && !silent[0] && !silent[1];
  const gap = comparable ? Math.abs(l0 - l1) : 0;
  const louder: Side = measured && l0 > l1 ? 0 : 1;
  const onlySilent: Side | null = measured && silent[0] !== silent[1] ? (silent[0] ? 0 : 1) : null;
  const levelled = trims[0] !== 1 || trims[1] !== 1;
  const matchedTo: Side | null =
    trims[0] === 1 && trims[1] !== 1 ? 0 : trims[1] === 1 && trims[0] !== 1 ? 1 : null;
  return { measured, silent, comparable, gap, louder, onlySilent, levelled, matchedTo };
}

export function other(side: Side): Side {
  return side === 0 ? 1 : 0;
}

// The gain that brings the other side to the reference side's level.
export function matchGain(facts: LevelFacts, reference: Side): number {
  const ref = facts.rms[reference] ?? 0;
  const oth = facts.rms[other(reference)] ?? 0;
  return 10 ** ((ref - oth) / 20);
}

// How far the other side's highest peak would go over full scale when raised to the
// reference side's level; 0 when it would not be raised or its peak is unknown.
export function clipsBy(facts: LevelFacts, levels: Levels, reference: Side): number {
  const ref = facts.rms[reference];
  const oth = facts.rms[other(reference)];
  const peak = facts.peak[other(reference)];
  if (!levels.comparable || ref === null || oth === null || peak === null) return 0;
  const lift = ref - oth;
  if (lift <= 0) return 0;
  return Math.max(0, peak + lift);
}

export interface Warning {
  lead: string;
  detail: string | null;
}

// The loudness warning's sentences, or none when the gap is not audible.
export function loudnessWarning(
  facts: LevelFacts,
  levels: Levels,
  labels: readonly [string, string],
  raisingImpossible: boolean,
): Warning | null {
  if (levels.gap < AUDIBLE_DB) return null;
  const louder = levels.louder;
  const quieter = other(louder);
  const lead = `${labels[louder]} is ${levels.gap.toFixed(1)} dB louder.`;
  let detail: string | null = null;
  if (raisingImpossible) {
    detail = `${labels[quieter]} cannot be raised on this system, so levels here can only be matched downward.`;
  } else if (levels.levelled) {
    const reference: Side = levels.matchedTo ?? 1;
    detail = `Matched to ${labels[reference]}.`;
    if (levels.matchedTo !== null) {
      const clip = clipsBy(facts, levels, levels.matchedTo);
      if (clip > 0) detail += ` ${labels[other(levels.matchedTo)]} clips by ${clip.toFixed(1)} dB.`;
    }
  } else {
    const clip = clipsBy(facts, levels, louder);
    if (clip > 0)
      detail = `Matching to ${labels[louder]} clips ${labels[quieter]} by ${clip.toFixed(1)} dB.`;
  }
  return { lead, detail };
}
