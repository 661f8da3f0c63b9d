// Two clips on the A/B stage, loaded and playing together with one audible; switching is a
// change of level and nothing else. Playheads are independent; Follow brings one to the
// other's timecode once, and Link holds whatever offset the two had when it was switched
// on. Either pane can be blacked out, so a pair can be judged on its sound alone.
// Alignment happens only at events (a seek, a Follow, pressing play), never on a timer,
// and the playback rate is never changed.
import { useEffect, useRef, useState } from "preact/hooks";
import { type Blocked, blockingLabel, nextBlocking, NONE_BLOCKED, toggleBlocked } from "../blocking";
import { formatTime } from "../format";
import { other, type Side } from "../levels";
import { mediaSrc } from "../media";
import { useStageKeys, videoKey } from "../stageKeys";
import type { MediaItem } from "../types";
import { openInspector } from "./Inspector";
import { startTogether } from "./jointStart";
import { actOnKey, afterEnd, clampTo, type Pair, type PlayersProps, usePairPlayers } from "./pairPlayers";
import { FollowLinkRewind, Key, LevelWarning, SteadyButton } from "./StageControls";
import { Waveform } from "./Waveform";
import "./comparators.css";

const BARS = 56;
const ALIGNED = 0.02;
const REALIGN = 0.05;

// The frame both panes share: 4:3 until both shapes are known, 3:4 for two portrait clips,
// 4:3 for two landscape ones, square for a mixed pair.
export function frameShape(shapes: readonly [number, number]): "4-3" | "3-4" | "1-1" {
  const [a, b] = shapes;
  if (!(a > 0) || !(b > 0)) return "4-3";
  if (a < 1 && b < 1) return "3-4";
  if (a >= 1 && b >= 1) return "4-3";
  return "1-1";
}

function present(players: Pair<HTMLMediaElement | null>): HTMLMediaElement[] {
  return players.filter((p): p is HTMLMediaElement => p !== null);
}

export function VideoComparator({ left, right, leftLabel, rightLabel, leftMarks = [], rightMarks = [] }: PlayersProps) {
  const labels: [string, string] = [leftLabel, rightLabel];
  const marks = [leftMarks, rightMarks];
  const items: Pair<MediaItem> = [left, right];
  const [blocked, setBlocked] = useState<Blocked>(NONE_BLOCKED);
  const [offset, setOffset] = useState(0);
  const [shapes, setShapes] = useState<[number, number]>([0, 0]);
  const s = usePairPlayers(
    left,
    right,
    true,
    (side, players) => afterEnd(side, players, s.audible, s.setPlaying, s.setAudible),
    () => {
      setBlocked(NONE_BLOCKED);
      setOffset(0);
    },
  );
  const players = s.players.current;
  // Bumped to start the players again (after a Follow or a rewind) without waiting for a
  // change of playing, Link or the offset.
  const [restart, setRestart] = useState(0);
  const playingNow = useRef(false);
  playingNow.current = s.playing;

  useEffect(() => {
    const both = s.players.current;
    if (!s.playing) {
      for (const p of present(both)) p.pause();
      return;
    }
    let abandoned = false;
    const all = present(both);
    const ended = all.length > 0 && all.every((p) => p.ended);
    if (ended) for (const p of all) p.currentTime = 0;
    const [l, r] = both;
    if (s.linked && !ended && l && r) {
      const wanted = clampTo(l.currentTime + offset, Number.isFinite(r.duration) ? r.duration : 0);
      if (Math.abs(wanted - r.currentTime) > REALIGN) r.currentTime = wanted;
    }
    const starting = ended ? all : all.filter((p) => !p.ended);
    void startTogether(starting, () => abandoned).then((ok) => ok || s.setPlaying(false));
    return () => {
      abandoned = true;
    };
  }, [s.playing, s.linked, offset, restart]);

  useEffect(() => {
    for (const p of present(s.players.current)) if (p.muted) p.muted = false;
  });

  const transport = () => s.setPlaying(!s.playing);

  const seek = (side: Side, fraction: number) => {
    const p = players[side];
    if (!p || !(s.duration[side] > 0)) return;
    const t = clampTo(fraction * s.duration[side], s.duration[side]);
    p.currentTime = t;
    s.showPosition(side, t);
    const o = players[other(side)];
    const od = s.duration[other(side)];
    if (s.linked && o && od > 0) {
      o.currentTime = clampTo(side === 0 ? t + offset : t - offset, od);
      s.showPosition(other(side), o.currentTime);
    }
  };

  const follow = (leader: Side) => {
    const from = players[leader];
    const to = players[other(leader)];
    const od = s.duration[other(leader)];
    if (!from || !to || !(od > 0)) return;
    setOffset(0);
    const target = clampTo(from.currentTime, od);
    if (Math.abs(to.currentTime - target) < ALIGNED) return;
    if (playingNow.current) {
      for (const p of present(players)) p.pause();
      to.currentTime = target;
      setRestart((n) => n + 1);
    } else to.currentTime = target;
    s.showPosition(other(leader), target);
  };

  const toggleLink = () => {
    const [l, r] = players;
    if (!s.linked && l && r) setOffset(r.currentTime - l.currentTime);
    s.setLinked(!s.linked);
  };

  const rewind = () => s.rewind(startTogether);

  useStageKeys(videoKey, (k) => {
    if (k.act === "block") setBlocked((b) => toggleBlocked(b, k.side));
    else if (k.act === "cycle") setBlocked(nextBlocking);
    else actOnKey(k, s, { follow, transport, toggleLink });
  });

  const silentSide = s.levels.onlySilent;

  const scrub = (side: Side) => {
    const peaks = s.analysis[side]?.peaks ?? [];
    const progress = s.duration[side] > 0 ? s.position[side] / s.duration[side] : 0;
    if (peaks.length > 0 || marks[side].length > 0)
      return (
        <Waveform
          peaks={peaks.length > 0 ? peaks : new Array<number>(BARS).fill(0)}
          progress={progress}
          bars={BARS}
          onSeek={(f) => seek(side, f)}
          marks={marks[side]}
        />
      );
    return (
      <input
        type="range"
        aria-label={`Position of ${labels[side]}`}
        min={0}
        max={1}
        step={0.001}
        value={progress}
        onInput={(e) => seek(side, Number((e.currentTarget as HTMLInputElement).value))}
      />
    );
  };

  return (
    <section class="comparator video-comparator" aria-label="Video comparison">
      <div class={`panes shape-${frameShape(shapes)}`}>
        {([0, 1] as const).map((side) => (
          <div key={side} class="video-side">
            <div
              class={side === s.audible ? "pane audible" : "pane"}
              title={side === s.audible ? undefined : `Listen to ${labels[side]}`}
              onClick={() => s.setAudible(side)}
            >
              {s.failed[side] ? (
                <p class="stage-note">Video could not be played. Open the file to inspect it.</p>
              ) : (
                <video
                  ref={(el) => {
                    s.players.current[side] = el;
                  }}
                  preload="auto"
                  playsInline
                  src={mediaSrc(items[side])}
                  {...s.events(side)}
                  onLoadedMetadata={(e) => {
                    s.events(side).onLoadedMetadata(e);
                    const v = e.currentTarget as HTMLVideoElement;
                    const shape = v.videoHeight > 0 ? v.videoWidth / v.videoHeight : 0;
                    setShapes((old) => (side === 0 ? [shape, old[1]] : [old[0], shape]));
                  }}
                />
              )}
              {blocked[side] && (
                <div class="blocked-cover">
                  <span>{labels[side]} blocked</span>
                  <span class="hint">⇧{labels[side]} to show</span>
                </div>
              )}
              <span class="pane-label">{labels[side]}</span>
              {side === s.audible && <span class="badge">audible</span>}
              <button
                type="button"
                class="expand"
                title="Inspect full screen"
                onClick={(e) => {
                  e.stopPropagation();
                  openInspector(items[side], labels[side]);
                }}
              >
                ⤢
              </button>
            </div>
            <div class="scrub-line">
              <div class="scrub kbd-guard">{scrub(side)}</div>
              <span class="time">
                {formatTime(s.position[side])} / {formatTime(s.duration[side])}
              </span>
              {s.analysis[side] && (
                <span class="level" title="Average level. A difference above 1.5 dB starts deciding comparisons on its own.">
                  {s.analysis[side]!.rms_dbfs.toFixed(1)} dB
                </span>
              )}
            </div>
          </div>
        ))}
      </div>
      {s.levels.comparable && (
        <LevelWarning players={s} labels={labels} />
      )}
      {silentSide !== null && (
        <p class="level-warning" role="status">
          <strong>{labels[silentSide]} has no audible sound.</strong> Only one of these can be judged on its audio.
        </p>
      )}
      <div class="stage-bar">
        <SteadyButton labels={["▶ Play both", "❚❚ Pause"]} shown={s.playing ? 1 : 0} hint="space" onClick={transport} />
        {([0, 1] as const).map((side) => (
          <button
            key={side}
            type="button"
            class={side === s.audible ? "on" : undefined}
            aria-pressed={side === s.audible}
            onClick={() => s.setAudible(side)}
          >
            Hear {labels[side]} <Key>{labels[side]}</Key>
          </button>
        ))}
        <SteadyButton
          labels={[`Block ${labels[0]}`, `Block ${labels[1]}`, "Block both", "Show both"]}
          shown={[`Block ${labels[0]}`, `Block ${labels[1]}`, "Block both", "Show both"].indexOf(blockingLabel(blocked, labels))}
          hint="K"
          pressed={blocked[0] || blocked[1]}
          onClick={() => setBlocked(nextBlocking)}
        />
        <FollowLinkRewind labels={labels} linked={s.linked} onFollow={follow} onLink={toggleLink} onRewind={rewind} />
      </div>
    </section>
  );
}
