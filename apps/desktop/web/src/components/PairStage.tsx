// The A/B stage: the one comparator that draws the two media items on stage, when they are
// of one kind that has a comparator; nothing otherwise, and each candidate card then
// shows its own media frame. The A/B screen and the joiner's judging screen share it, so a
// pair judged for another machine gets the same players as one judged at home.
import { imageIsDisplayable } from "../media";
import type { MediaItem } from "../types";
import { AudioComparator } from "./AudioComparator";
import { ImageComparator } from "./ImageComparator";
import type { PlayersProps } from "./pairPlayers";
import { VideoComparator } from "./VideoComparator";

export type { TimeRangeMark } from "./Waveform";

export type StageKind = "IMAGE" | "AUDIO" | "VIDEO";

type Item = MediaItem | null | undefined;

// Names the comparator that will draw, not merely the kind the two share: a shared kind
// without a comparator answers none, so the cards never hide their media while nothing
// replaces it.
export function stageKind(left: Item, right: Item): StageKind | null {
  if (!left || !right || left.missing || right.missing || left.kind !== right.kind) return null;
  switch (left.kind) {
    case "IMAGE":
      return imageIsDisplayable(left) && imageIsDisplayable(right) ? "IMAGE" : null;
    case "AUDIO":
    case "VIDEO":
      return left.kind;
    default:
      return null;
  }
}

// As the players are given, but either item may be absent.
export type PairStageProps = Omit<PlayersProps, "left" | "right"> & { left: Item; right: Item };

export function PairStage({ left, right, leftLabel, rightLabel, leftMarks = [], rightMarks = [] }: PairStageProps) {
  const kind = stageKind(left, right);
  if (!kind || !left || !right) return null;
  const common = { left, right, leftLabel, rightLabel };
  switch (kind) {
    case "IMAGE":
      return <ImageComparator {...common} />;
    case "AUDIO":
      return <AudioComparator {...common} leftMarks={leftMarks} rightMarks={rightMarks} />;
    case "VIDEO":
      return <VideoComparator {...common} leftMarks={leftMarks} rightMarks={rightMarks} />;
  }
}
