// Small pieces of the comparators' bars: a button that keeps the width of its longest
// label, a key hint, and the loudness warning with its Match and Reset buttons.
import type { ComponentChildren } from "preact";
import { platformKeyLabels } from "../keys";
import { loudnessWarning, type Side } from "../levels";
import type { PairPlayers } from "./pairPlayers";

export function Key({ children }: { children: ComponentChildren }) {
  return <kbd class="key">{children}</kbd>;
}

// Every label is laid in the same cell and only the current one is visible, so the button
// never changes width as its label changes.
export function SteadyButton({
  labels,
  shown,
  hint,
  pressed,
  onClick,
  title,
}: {
  labels: readonly string[];
  shown: number;
  hint?: string;
  pressed?: boolean;
  onClick: () => void;
  title?: string;
}) {
  return (
    <button type="button" class={pressed ? "steady on" : "steady"} aria-pressed={pressed} title={title} onClick={onClick}>
      <span class="steady-labels">
        {labels.map((l, i) => (
          <span key={i} class={i === shown ? "shown" : "spacer"} aria-hidden={i !== shown}>
            {l}
          </span>
        ))}
      </span>
      {hint && <Key>{hint}</Key>}
    </button>
  );
}

// Follow A, Follow B, Link and Rewind, the end of both players' bars.
export function FollowLinkRewind({
  labels,
  linked,
  onFollow,
  onLink,
  onRewind,
}: {
  labels: readonly [string, string];
  linked: boolean;
  onFollow: (side: Side) => void;
  onLink: () => void;
  onRewind: () => void;
}) {
  const { mod } = platformKeyLabels();
  return (
    <>
      {([0, 1] as const).map((side) => (
        <button key={side} type="button" onClick={() => onFollow(side)}>
          Follow {labels[side]} <Key>{`${mod}${labels[side]}`}</Key>
        </button>
      ))}
      <button type="button" class={linked ? "on" : undefined} aria-pressed={linked} onClick={onLink}>
        Link <Key>L</Key>
      </button>
      <button type="button" onClick={onRewind}>
        Rewind
      </button>
    </>
  );
}

// The loudness warning of two players, with its Match and Reset buttons.
export function LevelWarning({ players, labels }: { players: PairPlayers; labels: readonly [string, string] }) {
  const { facts, levels, impossible } = players;
  const onMatch = (side: Side) => void players.match(side);
  const onReset = players.resetTrims;
  const warning = loudnessWarning(facts, levels, labels, impossible);
  if (!warning) return null;
  const { alt } = platformKeyLabels();
  return (
    <div class="level-warning" role="status">
      <strong>{warning.lead}</strong>
      {warning.detail && <span> {warning.detail}</span>}
      <span class="level-actions">
        {([0, 1] as const).map((side) => (
          <button
            key={side}
            type="button"
            class={levels.matchedTo === side ? "on" : undefined}
            aria-pressed={levels.matchedTo === side}
            onClick={() => onMatch(side)}
          >
            Match {labels[side]} <Key>{`${alt}${labels[side]}`}</Key>
          </button>
        ))}
        {levels.levelled && (
          <button type="button" onClick={onReset}>
            Reset
          </button>
        )}
      </span>
    </div>
  );
}
