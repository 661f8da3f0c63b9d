// A candidate's material wherever it is shown: the large frame of a card or an A/B side,
// the list thumbnail, and the strip between a candidate's files. Every kind draws in the
// same geometry, and a missing file never collapses its frame. Under blind these keep
// the material and hide only what names a file.
import { useSignal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { noteCoverage } from "../coverage";
import { formatBytes, formatTime } from "../format";
import { openInspector } from "../front";
import { extensionOf, imageIsDisplayable, imageSrc, measuredLength, mediaSrc, playing } from "../media";
import { analyses, blind, candidates, requestAnalysis } from "../state";
import type { MediaItem } from "../types";
import { Waveform } from "./Waveform";

const TEXT_LIMIT = 4000;
const THUMB_TEXT = 120;
const THUMB_BARS = 10;

// A file's text, fetched once per path; an unreadable file reads as empty.
const texts = new Map<string, Promise<string>>();
function textOf(media: MediaItem): Promise<string> {
  let got = texts.get(media.path);
  if (!got) {
    got = fetch(mediaSrc(media))
      .then((r) => (r.ok ? r.text() : ""))
      .then((t) => t.slice(0, TEXT_LIMIT))
      .catch(() => "");
    texts.set(media.path, got);
  }
  return got;
}

function useText(media: MediaItem): string | null {
  const text = useSignal<string | null>(null);
  useEffect(() => {
    let live = true;
    text.value = null;
    void textOf(media).then((t) => {
      if (live) text.value = t;
    });
    return () => {
      live = false;
    };
  }, [media.path]);
  return text.value;
}

function PageOutline() {
  return (
    <svg viewBox="0 0 40 52" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2">
      <path d="M2 2h26l10 10v38H2z" />
      <path d="M28 2v10h10" />
    </svg>
  );
}

function FileFrame({ media }: { media: MediaItem }) {
  const label = extensionOf(media.path) ?? (media.kind === "DOCUMENT" ? "Document" : "File");
  return (
    <div class="media-frame file-frame">
      <PageOutline />
      <span class="extension">{label}</span>
    </div>
  );
}

function TextFrame({ media }: { media: MediaItem }) {
  const text = useText(media);
  return (
    <div class="media-frame text-frame">
      {text === null ? <p class="muted">Reading…</p> : <pre>{text}</pre>}
    </div>
  );
}

// Whoever starts playing takes the one claim; a frame gives its claim up when it goes.
function useClaim(id: string) {
  useEffect(
    () => () => {
      if (playing.value === id) playing.value = null;
    },
    [id],
  );
}

function AudioFrame({ media }: { media: MediaItem }) {
  const audio = useRef<HTMLAudioElement>(null);
  const position = useSignal(0);
  const duration = useSignal(Number.NaN);
  const moved = useSignal(false);
  const mine = playing.value === media.id;
  useClaim(media.id);

  useEffect(() => {
    void requestAnalysis(media);
    position.value = 0;
    moved.value = false;
  }, [media.id]);

  useEffect(() => {
    const el = audio.current;
    if (!el) return;
    if (mine) {
      el.play()?.catch(() => {
        if (playing.value === media.id) playing.value = null;
      });
    } else if (!el.paused) {
      el.pause();
    }
  }, [mine]);

  const analysis = analyses.value.get(media.id);
  const length = measuredLength(media, candidates.value) ?? duration.value;
  const known = Number.isFinite(length) && length > 0;
  const seek = (fraction: number) => {
    const el = audio.current;
    if (!el || !known) return;
    el.currentTime = fraction * length;
    position.value = el.currentTime;
    moved.value = true;
  };
  return (
    <div class="media-frame audio-frame">
      {analysis && analysis.peaks.length > 0 && (
        <Waveform
          peaks={analysis.peaks}
          progress={known ? position.value / length : 0}
          onSeek={seek}
        />
      )}
      <div class="transport">
        <button
          type="button"
          class="kbd-guard"
          title={mine ? "Pause" : "Play"}
          onClick={() => (playing.value = mine ? null : media.id)}
        >
          {mine ? "❚❚" : "▶"}
        </button>
        <span class="time">{formatTime(mine || moved.value ? position.value : length)}</span>
      </div>
      <audio
        ref={audio}
        src={mediaSrc(media)}
        preload="metadata"
        onLoadedMetadata={(e) => (duration.value = (e.currentTarget as HTMLAudioElement).duration)}
        onTimeUpdate={(e) => {
          const el = e.currentTarget as HTMLAudioElement;
          position.value = el.currentTime;
          if (known) noteCoverage(media.id, el.currentTime / length);
        }}
        onEnded={() => {
          if (playing.value === media.id) playing.value = null;
          position.value = 0;
        }}
      />
    </div>
  );
}

function VideoFrame({ media }: { media: MediaItem }) {
  const video = useRef<HTMLVideoElement>(null);
  const duration = useSignal(Number.NaN);
  const mine = playing.value === media.id;
  useClaim(media.id);
  useEffect(() => {
    const el = video.current;
    if (el && !mine && !el.paused) el.pause();
  }, [mine]);
  const release = () => {
    if (playing.value === media.id) playing.value = null;
  };
  return (
    <div class="media-frame video-frame">
      <video
        ref={video}
        class="kbd-guard"
        src={`${mediaSrc(media)}#t=0.5`}
        controls
        preload="metadata"
        onPlay={() => (playing.value = media.id)}
        onPause={release}
        onEnded={release}
        onLoadedMetadata={(e) => (duration.value = (e.currentTarget as HTMLVideoElement).duration)}
        onTimeUpdate={(e) => {
          const el = e.currentTarget as HTMLVideoElement;
          if (Number.isFinite(el.duration) && el.duration > 0) {
            noteCoverage(media.id, el.currentTime / el.duration);
          }
        }}
      />
      {Number.isFinite(duration.value) && duration.value > 0 && (
        <span class="time muted">{formatTime(duration.value)}</span>
      )}
    </div>
  );
}

export function MediaFrame({ media, title }: { media: MediaItem | null | undefined; title: string }) {
  if (!media) return <div class="media-frame muted-frame">No media</div>;
  if (media.missing) return <div class="media-frame muted-frame">File missing</div>;
  switch (media.kind) {
    case "IMAGE":
      if (!imageIsDisplayable(media)) return <FileFrame media={media} />;
      return (
        <div class="media-frame image-frame" title="Click to inspect" onClick={() => openInspector(media, title)}>
          <img src={imageSrc(media)} loading="lazy" alt="" />
        </div>
      );
    case "AUDIO":
      return <AudioFrame key={media.id} media={media} />;
    case "VIDEO":
      return <VideoFrame key={media.id} media={media} />;
    case "TEXT":
      return <TextFrame media={media} />;
    default:
      return <FileFrame media={media} />;
  }
}

function ThumbText({ media }: { media: MediaItem }) {
  const text = useText(media);
  return <span class="thumb text">{(text ?? "").slice(0, THUMB_TEXT)}</span>;
}

function ThumbAudio({ media }: { media: MediaItem }) {
  useEffect(() => void requestAnalysis(media), [media.id]);
  const analysis = analyses.value.get(media.id);
  if (!analysis || analysis.peaks.length === 0) return <span class="thumb" />;
  return (
    <span class="thumb">
      <Waveform peaks={analysis.peaks} progress={0} bars={THUMB_BARS} />
    </span>
  );
}

// A muted square means nothing is there; anything else always shows something of itself.
export function Thumb({ media, preview }: { media: MediaItem | null | undefined; preview?: string }) {
  if (!media) return preview ? <span class="thumb text">{preview}</span> : <span class="thumb" />;
  if (media.missing) return <span class="thumb" title="File missing" />;
  switch (media.kind) {
    case "IMAGE":
      if (imageIsDisplayable(media)) {
        return (
          <span class="thumb">
            <img src={imageSrc(media)} loading="lazy" alt="" />
          </span>
        );
      }
      return <span class="thumb">{extensionOf(media.path) ?? "FILE"}</span>;
    case "VIDEO":
      return (
        <span class="thumb">
          <video src={`${mediaSrc(media)}#t=0.5`} preload="metadata" muted />
        </span>
      );
    case "AUDIO":
      return <ThumbAudio media={media} />;
    case "TEXT":
      return <ThumbText media={media} />;
    default:
      return (
        <span class="thumb" title={blind.value ? undefined : media.path}>
          {extensionOf(media.path) ?? "FILE"}
        </span>
      );
  }
}

// Items are numbered, never named; the size is the shown item's.
export function MediaStrip(props: { media: MediaItem[]; at: number; onPick: (index: number) => void }) {
  const { media, at } = props;
  if (media.length < 2) return null;
  const shown = media[at];
  const size = typeof shown?.size_bytes === "number" ? ` · ${formatBytes(shown.size_bytes)}` : "";
  return (
    <div class="strip">
      {media.map((m, i) => (
        <button
          type="button"
          key={m.id}
          class={i === at ? "shown" : undefined}
          aria-pressed={i === at}
          title={`${i + 1} of ${media.length}`}
          onClick={() => props.onPick(i)}
        >
          <Thumb media={m} />
        </button>
      ))}
      <span class="strip-place muted">
        {at + 1} of {media.length}
        {size}
      </span>
    </div>
  );
}
