// The media inspector: one picture or video over the whole page, fitted to the surface,
// with zoom and pan on top. One for the page, mounted by the frame outside the screens, so
// it stays open across tab changes until closed. Escape closes it before any other key
// handler can see the press (on the joiner's screen it must not count as a skip).
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { noteCoverage } from "../coverage";
import { inspecting } from "../front";
import { imageSrc, mediaSrc } from "../media";
import type { MediaItem } from "../types";
import { useGestures } from "./gestures";
import "./comparators.css";

const LEAST = 0.1;
const MOST = 20;

// Opens the inspector on a picture or video whose file is present; anything else is left.
export function openInspector(media: MediaItem | null | undefined, title: string): void {
  if (!media || media.missing || (media.kind !== "IMAGE" && media.kind !== "VIDEO")) return;
  inspecting.value = { media, title };
  if (media.kind === "IMAGE") noteCoverage(media.id, 1);
}

export function closeInspector(): void {
  inspecting.value = null;
}

// The item's natural size scaled to fit the surface, each side rounded down, at least 1.
export function fitted(natural: { width: number; height: number }, surface: { width: number; height: number }) {
  if (natural.width <= 0 || natural.height <= 0) return { width: 1, height: 1, ratio: 1 };
  const ratio = Math.min(surface.width / natural.width, surface.height / natural.height);
  return {
    width: Math.max(1, Math.floor(natural.width * ratio)),
    height: Math.max(1, Math.floor(natural.height * ratio)),
    ratio,
  };
}

function Open({ media, title }: { media: MediaItem; title: string }) {
  const surface = useRef<HTMLDivElement>(null);
  const item = useRef<HTMLImageElement & HTMLVideoElement>(null);
  const [fit, setFit] = useState({ width: 1, height: 1, ratio: 1 });
  const [t, setT] = useState({ scale: 1, x: 0, y: 0 });
  const drag = useRef<{ id: number; x: number; y: number; fx: number; fy: number } | null>(null);

  const measure = () => {
    const el = item.current;
    const box = surface.current?.getBoundingClientRect();
    if (!el || !box) return;
    const natural =
      media.kind === "VIDEO"
        ? { width: el.videoWidth, height: el.videoHeight }
        : { width: el.naturalWidth, height: el.naturalHeight };
    setFit(fitted(natural, { width: box.width, height: box.height }));
  };

  useEffect(() => {
    const frame = requestAnimationFrame(measure);
    const el = surface.current;
    const watch = el && typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    if (el) watch?.observe(el);
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
    };
  }, [media.id]);

  useEffect(() => setT({ scale: 1, x: 0, y: 0 }), [media.id]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        closeInspector();
      } else if (e.key === "0") {
        e.preventDefault();
        e.stopImmediatePropagation();
        setT({ scale: 1, x: 0, y: 0 });
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useGestures(
    surface,
    (f) => setT((o) => ({ ...o, scale: Math.min(MOST, Math.max(LEAST, o.scale * f)) })),
    (dx, dy) => setT((o) => ({ ...o, x: o.x + dx, y: o.y + dy })),
  );

  useLayoutEffect(() => {
    const el = item.current;
    if (!el) return;
    el.style.setProperty("--w", `${fit.width}px`);
    el.style.setProperty("--h", `${fit.height}px`);
    el.style.setProperty("--x", `${t.x}px`);
    el.style.setProperty("--y", `${t.y}px`);
    el.style.setProperty("--s", String(t.scale));
  });

  const pointer = {
    onPointerDown: (e: PointerEvent) => {
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, fx: t.x, fy: t.y };
    },
    onPointerMove: (e: PointerEvent) => {
      const d = drag.current;
      if (d && d.id === e.pointerId) setT((o) => ({ ...o, x: d.fx + e.clientX - d.x, y: d.fy + e.clientY - d.y }));
    },
    onPointerUp: () => (drag.current = null),
    onPointerCancel: () => (drag.current = null),
  };

  return (
    <div class="inspector" role="dialog" aria-modal="true" aria-label={title} onClick={closeInspector}>
      <div class="inspector-bar" onClick={(e) => e.stopPropagation()}>
        <span class="inspector-title">{title}</span>
        <span class="inspector-zoom">{Math.round(fit.ratio * t.scale * 100)}%</span>
        <button type="button" onClick={() => setT({ scale: 1, x: 0, y: 0 })}>
          Fit
        </button>
        <button type="button" onClick={closeInspector}>
          Close
        </button>
      </div>
      <div class="inspector-surface" ref={surface}>
        {media.kind === "VIDEO" ? (
          <video
            class="inspected"
            ref={item}
            src={mediaSrc(media)}
            controls
            autoplay
            playsInline
            onLoadedMetadata={measure}
            onClick={(e) => e.stopPropagation()}
          />
        ) : (
          <img
            class="inspected"
            ref={item}
            alt=""
            draggable={false}
            src={imageSrc(media)}
            onLoad={measure}
            onClick={(e) => e.stopPropagation()}
            {...pointer}
          />
        )}
      </div>
    </div>
  );
}

export function Inspector() {
  const open = inspecting.value;
  if (!open) return null;
  return <Open key={open.media.id} media={open.media} title={open.title} />;
}
