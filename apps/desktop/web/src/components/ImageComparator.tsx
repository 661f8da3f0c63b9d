// The two pictures of a pair at the same size and magnification: side by side in two panes
// of identical size, or blinking in one place. The panes move independently, since two
// different pictures have no corresponding point; Link couples them for variants of one
// picture. Sizes and offsets reach the page as CSS custom properties set from script.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { imageSrc } from "../media";
import { imageKey, useStageKeys } from "../stageKeys";
import type { MediaItem } from "../types";
import {
  baseOf,
  type Framing,
  IDENTITY,
  magnificationAt,
  percent,
  readTypedPercent,
  rebase,
  type Size,
  sliderOf,
  type Transform,
  zoomAbout,
} from "../zoom";
import { useGestures } from "./gestures";
import { openInspector } from "./Inspector";
import { Key, SteadyButton } from "./StageControls";
import "./comparators.css";

export const BLINK_MS = 900;

type Side = 0 | 1;
type Pair<T> = [T, T];

export interface ImageComparatorProps {
  left: MediaItem;
  right: MediaItem;
  leftLabel: string;
  rightLabel: string;
}

const FRAMINGS: { framing: Framing; label: string; key: string; title: string }[] = [
  { framing: "fit", label: "Fit", key: "1", title: "Whole image visible (1)" },
  { framing: "fill", label: "Fill", key: "2", title: "Fill the frame, cropping the overflow (2)" },
  { framing: "actual", label: "Zoom", key: "3", title: "Pinch to zoom, drag to pan (3)" },
];

function naturalOf(img: HTMLImageElement | null): Size {
  return img ? { width: img.naturalWidth, height: img.naturalHeight } : { width: 0, height: 0 };
}

function sizeOf(el: Element | null): Size {
  const r = el?.getBoundingClientRect();
  return r ? { width: r.width, height: r.height } : { width: 0, height: 0 };
}

interface PaneProps {
  item: MediaItem;
  label: string;
  transform: Transform;
  base: number;
  badge: string | null;
  onMeasure: () => void;
  onZoom: (factor: number, x: number, y: number, picture: HTMLImageElement | null) => void;
  onPan: (dx: number, dy: number) => void;
  onDrag: (x: number, y: number) => void;
  paneRef: (el: HTMLDivElement | null) => void;
  imgRef: (el: HTMLImageElement | null) => void;
}

function Pane({ item, label, transform, base, badge, onMeasure, onZoom, onPan, onDrag, paneRef, imgRef }: PaneProps) {
  const pane = useRef<HTMLDivElement>(null);
  const img = useRef<HTMLImageElement>(null);
  const drag = useRef<{ id: number; x: number; y: number; from: Transform } | null>(null);
  useGestures(pane, (f, x, y) => onZoom(f, x, y, img.current), onPan);

  // Sized from the picture's own pixels, which are known only once it has loaded: a blinking
  // pane changes its picture without a redraw, so its load sizes it again, and a picture not
  // yet loaded keeps its own size rather than none.
  const place = () => {
    const el = img.current;
    if (!el) return;
    const n = naturalOf(el);
    const known = n.width > 0 && n.height > 0;
    el.style.setProperty("--w", known ? `${n.width * base}px` : "auto");
    el.style.setProperty("--h", known ? `${n.height * base}px` : "auto");
    el.style.setProperty("--x", `${transform.x}px`);
    el.style.setProperty("--y", `${transform.y}px`);
    el.style.setProperty("--s", String(transform.scale));
  };
  useLayoutEffect(place);

  useEffect(() => {
    const el = pane.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(() => onMeasure());
    watch.observe(el);
    return () => watch.disconnect();
  }, [item.id]);

  return (
    <div
      class="picture-pane"
      ref={(el) => {
        pane.current = el;
        paneRef(el);
      }}
      onPointerDown={(e) => {
        if ((e.target as Element).closest("button")) return;
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        drag.current = { id: e.pointerId, x: e.clientX, y: e.clientY, from: transform };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d || d.id !== e.pointerId) return;
        onDrag(d.from.x + e.clientX - d.x, d.from.y + e.clientY - d.y);
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
    >
      <img
        class="picture"
        alt=""
        draggable={false}
        src={imageSrc(item)}
        ref={(el) => {
          img.current = el;
          imgRef(el);
        }}
        onLoad={() => {
          place();
          onMeasure();
        }}
      />
      <span class="pane-label">{label}</span>
      {badge && <span class="badge magnification">{badge}</span>}
      <button type="button" class="expand" title="Inspect full screen" onClick={() => openInspector(item, label)}>
        ⤢
      </button>
    </div>
  );
}

export function ImageComparator({ left, right, leftLabel, rightLabel }: ImageComparatorProps) {
  const labels: Pair<string> = [leftLabel, rightLabel];
  const items: Pair<MediaItem> = [left, right];
  const [, redraw] = useState(0);
  // Gesture streams change framing and transforms many times between redraws, so the
  // current values live here and a redraw is asked for after each change.
  const m = useRef({
    framing: "fit" as Framing,
    transforms: [IDENTITY, IDENTITY] as Pair<Transform>,
    bases: [1, 1] as Pair<number>,
    linked: false,
  }).current;
  const [blinking, setBlinking] = useState(false);
  const [shows, setShows] = useState<Side>(0);
  // What is being typed in the per cent box, held apart until the box loses focus.
  const [typed, setTyped] = useState<string | null>(null);
  const typing = useRef<string | null>(null);
  const panes = useRef<Pair<HTMLDivElement | null>>([null, null]);
  const imgs = useRef<Pair<HTMLImageElement | null>>([null, null]);
  const commit = () => redraw((n) => n + 1);

  // While blinking the one pane shows either picture; only the one on screen is measured.
  const measure = () => {
    const next: Pair<number> = [...m.bases];
    const slots: Side[] = blinking ? [0] : [0, 1];
    for (const slot of slots) {
      const side = blinking ? shows : slot;
      next[side] = baseOf(m.framing, naturalOf(imgs.current[slot]), sizeOf(panes.current[slot]));
    }
    if (next[0] !== m.bases[0] || next[1] !== m.bases[1]) {
      m.bases = next;
      commit();
    }
  };
  useLayoutEffect(measure, [m.framing, blinking, shows, left.id, right.id]);

  const setTransforms = (t: Pair<Transform>) => {
    m.transforms = t;
    commit();
  };
  const changePane = (side: Side, t: Transform) =>
    setTransforms(m.linked ? [t, t] : side === 0 ? [t, m.transforms[1]] : [m.transforms[0], t]);

  const chooseFraming = (framing: Framing) => {
    m.framing = framing;
    setTransforms([IDENTITY, IDENTITY]);
  };

  const setBoth = (magnification: number) => {
    m.framing = "actual";
    m.bases = [1, 1];
    setTransforms([
      { ...m.transforms[0], scale: magnification },
      { ...m.transforms[1], scale: magnification },
    ]);
  };

  const zoom = (side: Side, factor: number, x: number, y: number, picture: HTMLImageElement | null) => {
    if (m.framing !== "actual") {
      m.transforms = [rebase(m.transforms[0], m.bases[0]), rebase(m.transforms[1], m.bases[1])];
      m.framing = "actual";
      m.bases = [1, 1];
    }
    const box = picture?.getBoundingClientRect();
    const cx = box ? x - (box.left + box.width / 2) : 0;
    const cy = box ? y - (box.top + box.height / 2) : 0;
    changePane(side, zoomAbout(m.transforms[side], factor, cx, cy));
  };
  const pan = (side: Side, dx: number, dy: number) => {
    const t = m.transforms[side];
    changePane(side, { ...t, x: t.x + dx, y: t.y + dy });
  };

  const toggleLink = () => {
    if (!m.linked) m.transforms = [m.transforms[0], { ...m.transforms[0] }];
    m.linked = !m.linked;
    commit();
  };

  useEffect(() => {
    if (!blinking) return;
    const timer = setInterval(() => setShows((s) => (s === 0 ? 1 : 0)), BLINK_MS);
    return () => clearInterval(timer);
  }, [blinking]);

  useStageKeys(imageKey, (k) => {
    if (k.act === "framing") chooseFraming(k.framing);
    else if (k.act === "blink") setBlinking((b) => !b);
    else toggleLink();
  });

  const mags = [m.bases[0] * m.transforms[0].scale, m.bases[1] * m.transforms[1].scale];
  const pcts = mags.map(percent);
  const differ = pcts[0] !== pcts[1];
  const badge = (side: Side) => (m.transforms[side].scale !== 1 || differ ? `${pcts[side]}%` : null);

  const hold = (text: string | null) => {
    typing.current = text;
    setTyped(text);
  };
  const applyTyped = () => {
    const text = typing.current;
    hold(null);
    const got = text === null ? null : readTypedPercent(text);
    if (got !== null) setBoth(got);
  };

  const pane = (side: Side, slot: Side) => (
    <Pane
      key={blinking ? "blink" : slot}
      item={items[side]}
      label={labels[side]}
      transform={m.transforms[side]}
      base={m.bases[side]}
      badge={badge(side)}
      onMeasure={measure}
      onZoom={(f, x, y, img) => zoom(side, f, x, y, img)}
      onPan={(dx, dy) => pan(side, dx, dy)}
      onDrag={(x, y) => changePane(side, { ...m.transforms[side], x, y })}
      paneRef={(el) => {
        panes.current[slot] = el;
      }}
      imgRef={(el) => {
        imgs.current[slot] = el;
      }}
    />
  );

  return (
    <section class="comparator image-comparator" aria-label="Picture comparison">
      <div class={blinking ? "picture-panes blinking" : "picture-panes"}>
        {blinking ? pane(shows, 0) : [pane(0, 0), pane(1, 1)]}
      </div>
      <div class="stage-bar">
        <span class="segmented" role="group" aria-label="Framing">
          {FRAMINGS.map((f) => (
            <button
              key={f.framing}
              type="button"
              class={m.framing === f.framing ? "on" : undefined}
              aria-pressed={m.framing === f.framing}
              title={f.title}
              onClick={() => chooseFraming(f.framing)}
            >
              {f.label} <Key>{f.key}</Key>
            </button>
          ))}
        </span>
        <SteadyButton
          labels={["Blink", "Blinking"]}
          shown={blinking ? 1 : 0}
          hint="N"
          pressed={blinking}
          onClick={() => setBlinking(!blinking)}
        />
        <button type="button" class={m.linked ? "on" : undefined} aria-pressed={m.linked} onClick={toggleLink}>
          Link <Key>L</Key>
        </button>
        <span class="magnification-control kbd-guard" title="Magnification, applied to both">
          <input
            type="range"
            aria-label="Magnification"
            min={0}
            max={1}
            step={0.002}
            value={sliderOf(mags[0])}
            onInput={(e) => setBoth(magnificationAt(Number((e.currentTarget as HTMLInputElement).value)))}
          />
          <input
            type="text"
            class="percent"
            aria-label="Magnification, per cent"
            value={typed ?? `${pcts[0]}%`}
            onFocus={(e) => {
              hold(String(pcts[0]));
              const el = e.currentTarget as HTMLInputElement;
              el.value = String(pcts[0]);
              el.select();
            }}
            onInput={(e) => hold((e.currentTarget as HTMLInputElement).value)}
            onBlur={applyTyped}
            onKeyDown={(e) => {
              const el = e.currentTarget as HTMLInputElement;
              if (e.key === "Enter") {
                e.preventDefault();
                el.blur();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                hold(null);
                el.blur();
              }
            }}
          />
          {differ && <span class="other-percent">/ {pcts[1]}%</span>}
        </span>
        <button type="button" onClick={() => setTransforms([IDENTITY, IDENTITY])}>
          Reset view
        </button>
      </div>
    </section>
  );
}
