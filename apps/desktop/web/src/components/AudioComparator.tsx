// Two recordings side by side on the A/B stage. Both play at once and only one is audible,
// so switching costs no pause and no gap. Positions are independent unless linked; Follow
// brings one to the other's position once. Each side shows its waveform and level, and a
// warning offers to match the levels when one is audibly louder.
import { formatTime } from "../format";
import { other, type Side } from "../levels";
import { mediaSrc } from "../media";
import { audioKey, useStageKeys } from "../stageKeys";
import type { MediaItem } from "../types";
import { Help } from "./Help";
import { actOnKey, afterEnd, clampTo, type Pair, type PlayersProps, usePairPlayers } from "./pairPlayers";
import { FollowLinkRewind, LevelWarning, SteadyButton } from "./StageControls";
import { Waveform } from "./Waveform";
import "./comparators.css";

const BARS = 120;

// Starts each player that has not ended (every one after a rewind of both), one after the
// other; answers false when a start failed.
async function startInTurn(players: readonly (HTMLMediaElement | null)[]): Promise<boolean> {
  const present = players.filter((p): p is HTMLMediaElement => p !== null);
  const rewound = present.length > 0 && present.every((p) => p.ended);
  if (rewound) for (const p of present) p.currentTime = 0;
  for (const p of present) {
    if (p.ended && !rewound) continue;
    try {
      await p.play();
    } catch {
      return false;
    }
  }
  return true;
}

export function AudioComparator({ left, right, leftLabel, rightLabel, leftMarks = [], rightMarks = [] }: PlayersProps) {
  const labels: [string, string] = [leftLabel, rightLabel];
  const marks = [leftMarks, rightMarks];
  const items: Pair<MediaItem> = [left, right];
  const s = usePairPlayers(
    left,
    right,
    false,
    (side, players) => afterEnd(side, players, s.audible, s.setPlaying, s.setAudible),
    () => {},
  );
  const players = s.players.current;

  const play = async () => {
    s.setPlaying(true);
    if (!(await startInTurn(s.players.current))) s.setPlaying(false);
  };
  const pause = () => {
    s.setPlaying(false);
    for (const p of s.players.current) p?.pause();
  };
  const transport = () => (s.playing ? pause() : void play());

  const seek = (side: Side, fraction: number) => {
    const p = players[side];
    if (!p || !(s.duration[side] > 0)) return;
    const t = fraction * s.duration[side];
    p.currentTime = t;
    s.showPosition(side, t);
    const o = players[other(side)];
    if (s.linked && o) {
      o.currentTime = clampTo(t, s.duration[other(side)]);
      s.showPosition(other(side), o.currentTime);
    }
  };

  const follow = (leader: Side) => {
    const from = players[leader];
    const to = players[other(leader)];
    if (!from || !to) return;
    to.currentTime = clampTo(from.currentTime, s.duration[other(leader)]);
    s.showPosition(other(leader), to.currentTime);
  };

  const toggleLink = () => {
    if (!s.linked) {
      const heard = players[s.audible];
      const silent = players[other(s.audible)];
      if (heard && silent) silent.currentTime = heard.currentTime;
    }
    s.setLinked(!s.linked);
  };

  const rewind = () => s.rewind(startInTurn);

  useStageKeys(audioKey, (k) => actOnKey(k, s, { follow, transport, toggleLink }));

  const waveArea = (side: Side) => {
    const a = s.analysis[side];
    const peaks = a?.peaks ?? [];
    if (s.failed[side]) return <p class="stage-note">Audio could not be played. Open the file to inspect it.</p>;
    if (peaks.length > 0 || marks[side].length > 0)
      return (
        <div class="scrub kbd-guard">
          <Waveform
            peaks={peaks.length > 0 ? peaks : new Array<number>(BARS).fill(0)}
            progress={s.duration[side] > 0 ? s.position[side] / s.duration[side] : 0}
            bars={BARS}
            onSeek={(f) => seek(side, f)}
            marks={marks[side]}
          />
        </div>
      );
    if (a !== undefined)
      return (
        <p class="stage-note">
          No waveform: this file could not be read.{" "}
          <Help label="Why there is no waveform">
            The audio still plays. What is missing is the decoded shape of it, and with it this track's level, so the
            loudness of the two cannot be compared and no warning about it will appear (§12). Match the levels by ear,
            or check the file.
          </Help>
        </p>
      );
    return <p class="stage-note muted">Reading waveform…</p>;
  };

  return (
    <section class="comparator audio-comparator" aria-label="Sound comparison">
      <div class="tracks">
        {([0, 1] as const).map((side) => (
          <div key={side} class={side === s.audible ? "track audible" : "track"}>
            <button
              type="button"
              class={side === s.audible ? "pick on" : "pick"}
              aria-pressed={side === s.audible}
              title={`Hear ${labels[side]} (key ${labels[side]})`}
              onClick={() => s.setAudible(side)}
            >
              {labels[side]}
            </button>
            <div class="track-body">
              <audio
                ref={(el) => {
                  s.players.current[side] = el;
                }}
                preload="metadata"
                src={mediaSrc(items[side])}
                {...s.events(side)}
              />
              {waveArea(side)}
              <div class="track-line">
                <span class="time">
                  {formatTime(s.position[side])} / {formatTime(s.duration[side])}
                </span>
                {s.facts.rms[side] !== null && <span class="level">{s.facts.rms[side]!.toFixed(1)} dB</span>}
                <label class="trim kbd-guard" title="Level applied to this side only">
                  Level
                  <input
                    type="range"
                    min={0.2}
                    max={1}
                    step={0.01}
                    value={Math.min(1, s.trims[side])}
                    onInput={(e) => s.setTrim(side, Number((e.currentTarget as HTMLInputElement).value))}
                  />
                </label>
              </div>
            </div>
          </div>
        ))}
      </div>
      <LevelWarning players={s} labels={labels} />
      <div class="stage-bar">
        <SteadyButton labels={["▶ Play both", "❚❚ Pause"]} shown={s.playing ? 1 : 0} hint="space" onClick={transport} />
        <FollowLinkRewind labels={labels} linked={s.linked} onFollow={follow} onLink={toggleLink} onRewind={rewind} />
        <span class="stage-status">Hearing {labels[s.audible]} · press A or B</span>
      </div>
    </section>
  );
}
