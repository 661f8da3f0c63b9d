// A recording's shape as bars, with how far it has played, where it can be sought and the
// spans someone marked on it. The drawing is `bars` wide and 100 high, stretched to its
// element; nothing in it is placed by style.
import "./Waveform.css";

// A marked span of a timeline; start and end are fractions of the file's length.
export interface TimeRangeMark {
  start: number;
  end: number;
  note: string;
}

export const PAD = 18;
const MARK_FILL = "#4f46b8";

// One bar a peak while they fit; otherwise each bar is the largest peak of its span, so a
// short peak survives the reduction.
export function waveBars(peaks: readonly number[], bars: number): number[] {
  const n = peaks.length;
  if (n <= bars) return [...peaks];
  const out: number[] = [];
  for (let i = 0; i < bars; i++) {
    const start = Math.floor((i * n) / bars);
    const end = Math.max(start + 1, Math.floor(((i + 1) * n) / bars));
    let most = peaks[start];
    for (let j = start + 1; j < end; j++) most = Math.max(most, peaks[j]);
    out.push(most);
  }
  return out;
}

export interface BarShape {
  x: number;
  y: number;
  width: number;
  height: number;
  played: boolean;
}

export function barShapes(bars: readonly number[], progress: number): BarShape[] {
  const n = bars.length;
  return bars.map((peak, i) => {
    const height = Math.max(2.5, peak * (100 - 2 * PAD));
    return { x: i + 0.2, y: 50 - height / 2, width: 0.6, height, played: i < progress * n };
  });
}

export interface MarkShape {
  x: number;
  width: number;
  label: string;
}

function clamp01(x: number): number {
  return Math.min(1, Math.max(0, x));
}

export function markShape(mark: TimeRangeMark, bars: number): MarkShape {
  const start = Number.isFinite(mark.start) ? mark.start : 0;
  const end = Number.isFinite(mark.end) ? mark.end : start;
  const lo = clamp01(Math.min(start, end));
  const hi = clamp01(Math.max(start, end));
  return {
    x: lo * bars,
    width: Math.max(0.35, (hi - lo) * bars),
    label: mark.note === "" ? "Marked range" : mark.note,
  };
}

export interface WaveformProps {
  peaks: readonly number[];
  progress: number;
  bars?: number;
  onSeek?: (fraction: number) => void;
  marks?: readonly TimeRangeMark[];
}

export function Waveform({ peaks, progress, bars = 56, onSeek, marks = [] }: WaveformProps) {
  const shown = waveBars(peaks, bars);
  const width = shown.length;
  const seek = onSeek
    ? (e: MouseEvent) => {
        const box = (e.currentTarget as Element).getBoundingClientRect();
        if (box.width <= 0) return;
        onSeek(clamp01((e.clientX - box.left) / box.width));
      }
    : undefined;
  return (
    <svg
      class={onSeek ? "waveform seekable" : "waveform"}
      viewBox={`0 0 ${width} 100`}
      preserveAspectRatio="none"
      role="img"
      aria-label="Waveform"
      onClick={seek}
    >
      {barShapes(shown, progress).map((b, i) => (
        <rect
          key={i}
          class={b.played ? "bar played" : "bar"}
          x={b.x}
          y={b.y}
          width={b.width}
          height={b.height}
          rx={0.3}
        />
      ))}
      {marks.map((m, i) => {
        const s = markShape(m, width);
        return (
          <rect
            key={`m${i}`}
            class="mark"
            x={s.x}
            y={12}
            width={s.width}
            height={76}
            rx={0.4}
            fill={MARK_FILL}
            fill-opacity={0.22}
            pointer-events="none"
            aria-label={s.label}
          >
            <title>{s.label}</title>
          </rect>
        );
      })}
      {progress > 0 && (
        <line
          class="playhead"
          x1={progress * width}
          x2={progress * width}
          y1={12}
          y2={88}
          stroke-width={1}
          vector-effect="non-scaling-stroke"
        />
      )}
    </svg>
  );
}
