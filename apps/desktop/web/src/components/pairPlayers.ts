// What the sound and video comparators share about their two players: positions and
// lengths, failures, the audible side at its trim and the other at 0, level matching
// through a gain node when a side must go above full volume, and the coverage each
// position update adds. Both keep playing; switching sides changes levels only.
import { useEffect, useRef, useState } from "preact/hooks";
import { noteCoverage } from "../coverage";
import { route, writeLevel } from "../gain";
import { rewindMedia } from "../rewind";
import { deriveLevels, type LevelFacts, type Levels, matchGain, other, type Side } from "../levels";
import type { AudioKey } from "../stageKeys";
import { measuredLength } from "../media";
import { analyses, candidates, requestAnalysis } from "../state";
import type { AudioAnalysis, MediaItem } from "../types";
import type { TimeRangeMark } from "./Waveform";

export type Pair<T> = [T, T];

// What the sound and video comparators are given.
export interface PlayersProps {
  left: MediaItem;
  right: MediaItem;
  leftLabel: string;
  rightLabel: string;
  leftMarks?: readonly TimeRangeMark[];
  rightMarks?: readonly TimeRangeMark[];
}

export interface PairPlayers {
  players: { current: Pair<HTMLMediaElement | null> };
  position: Pair<number>;
  duration: Pair<number>;
  failed: Pair<boolean>;
  audible: Side;
  setAudible: (s: Side) => void;
  playing: boolean;
  setPlaying: (p: boolean) => void;
  linked: boolean;
  setLinked: (l: boolean) => void;
  trims: Pair<number>;
  setTrim: (side: Side, trim: number) => void;
  resetTrims: () => void;
  impossible: boolean;
  // undefined: not answered yet; null: answered with nothing to show
  analysis: Pair<AudioAnalysis | null | undefined>;
  facts: LevelFacts;
  levels: Levels;
  match: (reference: Side) => Promise<void>;
  // the element's handlers for one side
  events: (side: Side) => Record<string, (e: Event) => void>;
  showPosition: (side: Side, t: number) => void;
  // Both back to the start; when the transport runs, `start` starts them again.
  rewind: (start: (players: HTMLMediaElement[]) => Promise<boolean>) => void;
}

export function usePairPlayers(
  left: MediaItem,
  right: MediaItem,
  silence: boolean,
  onEnded: (side: Side, players: Pair<HTMLMediaElement | null>) => void,
  onPairChange: () => void,
): PairPlayers {
  const players = useRef<Pair<HTMLMediaElement | null>>([null, null]);
  const [position, setPosition] = useState<Pair<number>>([0, 0]);
  const [duration, setDuration] = useState<Pair<number>>([0, 0]);
  const [failed, setFailed] = useState<Pair<boolean>>([false, false]);
  const [audible, setAudible] = useState<Side>(0);
  const [playing, setPlaying] = useState(false);
  const [linked, setLinked] = useState(false);
  const [trims, setTrims] = useState<Pair<number>>([1, 1]);
  const [impossible, setImpossible] = useState(false);
  const items: Pair<MediaItem> = [left, right];

  // A new pair starts stopped and untouched; the audible side and Link stay.
  useEffect(() => {
    void requestAnalysis(left);
    void requestAnalysis(right);
    for (const p of players.current) p?.pause();
    setPlaying(false);
    setFailed([false, false]);
    setTrims([1, 1]);
    setImpossible(false);
    setPosition([0, 0]);
    onPairChange();
  }, [left.id, right.id]);

  useEffect(() => {
    players.current.forEach((p, i) => p && writeLevel(p, i === audible ? trims[i] : 0));
  });

  const held = analyses.value;
  const analysis: Pair<AudioAnalysis | null | undefined> = [held.get(left.id), held.get(right.id)];
  const facts: LevelFacts = {
    rms: [analysis[0]?.rms_dbfs ?? null, analysis[1]?.rms_dbfs ?? null],
    peak: [analysis[0]?.peak_dbfs ?? null, analysis[1]?.peak_dbfs ?? null],
  };
  const levels = deriveLevels(facts, trims, silence);

  const put = <T,>(set: (f: (old: Pair<T>) => Pair<T>) => void, side: Side, value: T) =>
    set((old) => (side === 0 ? [value, old[1]] : [old[0], value]));

  const showPosition = (side: Side, t: number) => put(setPosition, side, t);

  const match = async (reference: Side) => {
    if (!levels.comparable) return;
    const gain = matchGain(facts, reference);
    const raised = players.current[other(reference)];
    if (gain > 1 && (!raised || !(await route(raised)))) {
      setImpossible(true);
      return;
    }
    setImpossible(false);
    setTrims(reference === 0 ? [1, gain] : [gain, 1]);
  };

  const events = (side: Side) => {
    const el = (e: Event) => e.currentTarget as HTMLMediaElement;
    const length = (e: Event) => {
      const d = el(e).duration;
      put(setDuration, side, Number.isFinite(d) ? d : 0);
    };
    return {
      onLoadedMetadata: length,
      onDurationChange: length,
      onTimeUpdate: (e: Event) => {
        const p = el(e);
        showPosition(side, p.currentTime);
        if (Number.isFinite(p.duration) && p.duration > 0)
          noteCoverage(items[side].id, p.currentTime / p.duration);
      },
      onError: () => put(setFailed, side, true),
      onEnded: () => onEnded(side, players.current),
    };
  };

  const rewind = (start: (players: HTMLMediaElement[]) => Promise<boolean>) => {
    rewindMedia(players.current, playing, (ps) => {
      void start(ps).then((ok) => ok || setPlaying(false));
    });
    showPosition(0, 0);
    showPosition(1, 0);
  };

  const own = candidates.value;
  const measured = items.map((m) => measuredLength(m, own));
  return {
    players,
    position,
    duration: [measured[0] ?? duration[0], measured[1] ?? duration[1]],
    failed,
    audible,
    setAudible,
    playing,
    setPlaying,
    linked,
    setLinked,
    trims,
    setTrim: (side, trim) => put(setTrims, side, trim),
    resetTrims: () => setTrims([1, 1]),
    impossible,
    analysis,
    facts,
    levels,
    match,
    events,
    showPosition,
    rewind,
  };
}

// The keys both comparators share, acted on.
export function actOnKey(
  k: AudioKey,
  s: PairPlayers,
  act: { follow: (side: Side) => void; transport: () => void; toggleLink: () => void },
): void {
  if (k.act === "match") void s.match(k.side);
  else if (k.act === "follow") act.follow(k.side);
  else if (k.act === "hear") s.setAudible(k.side);
  else if (k.act === "play") act.transport();
  else act.toggleLink();
}

// Ends of play shared by both comparators: when both have ended the transport stops;
// when the audible one ends first, the other becomes audible.
export function afterEnd(
  side: Side,
  players: Pair<HTMLMediaElement | null>,
  audible: Side,
  setPlaying: (p: boolean) => void,
  setAudible: (s: Side) => void,
): void {
  const rest = players[other(side)];
  if (!rest || rest.ended) setPlaying(false);
  else if (side === audible) setAudible(other(side));
}

export function clampTo(t: number, most: number): number {
  return Math.max(0, most > 0 ? Math.min(t, most) : t);
}
