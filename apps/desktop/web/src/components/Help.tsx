// A help mark: a small round "?" beside a control whose explanation opens on hover or
// focus and can be pinned open by a click. The explanation is drawn at the top level of
// the page, placed against the window, so no panel can clip it.
import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";
import { pinnedHelp } from "../front";

let counter = 0;

const WIDTH = 330;
const EDGE = 12;
// The height below the mark an explanation is given before it opens upwards instead.
const ROOM = 240;

export function Help({ label, children }: { label: string; children: ComponentChildren }) {
  const [hovered, setHovered] = useState(false);
  const [focusedIn, setFocusedIn] = useState(false);
  const [pinned, setPinned] = useState(false);
  const [place, setPlace] = useState<{ top: number | null; bottom: number | null; left: number; height: number } | null>(
    null,
  );
  const mark = useRef<HTMLButtonElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const id = useRef(`help-${++counter}`);
  const open = pinned || hovered || focusedIn;

  // A pinned explanation holds one count, given back however it closes.
  useEffect(() => {
    if (!pinned) return;
    pinnedHelp.value++;
    const unpin = () => setPinned(false);
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (mark.current?.contains(t) || tip.current?.contains(t)) return;
      unpin();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        unpin();
      }
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      pinnedHelp.value--;
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [pinned]);

  useEffect(() => {
    if (!open) return;
    const measure = () => {
      const r = mark.current?.getBoundingClientRect();
      if (!r) return;
      const left = Math.min(
        Math.max(r.left + 17 - WIDTH, EDGE),
        Math.max(EDGE, window.innerWidth - EDGE - WIDTH),
      );
      // Below the mark, unless the mark sits low (in the bottom bar, say) and there is more
      // room above: then the explanation opens upwards, never past the window's edge.
      const below = window.innerHeight - r.bottom - 24;
      const above = r.top - 24;
      if (below < ROOM && above > below) {
        setPlace({ top: null, bottom: window.innerHeight - r.top + 8, left, height: Math.max(0, above) });
      } else {
        setPlace({ top: r.bottom + 8, bottom: null, left, height: Math.max(0, below) });
      }
    };
    measure();
    window.addEventListener("scroll", measure, true);
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("scroll", measure, true);
      window.removeEventListener("resize", measure);
    };
  }, [open]);

  // Placement goes through the element's style object (not a style attribute), which the
  // content-security policy allows.
  useEffect(() => {
    const el = tip.current;
    if (!el || !place) return;
    el.style.setProperty("top", place.top === null ? "auto" : `${place.top}px`);
    el.style.setProperty("bottom", place.bottom === null ? "auto" : `${place.bottom}px`);
    el.style.setProperty("left", `${place.left}px`);
    el.style.setProperty("max-height", `${place.height}px`);
  });

  return (
    <>
      <button
        ref={mark}
        type="button"
        class={open ? "help-mark open" : "help-mark"}
        aria-label={label}
        aria-expanded={open}
        aria-describedby={open ? id.current : undefined}
        onMouseEnter={() => setHovered(true)}
        onMouseLeave={() => setHovered(false)}
        onFocus={() => setFocusedIn(true)}
        onBlur={() => setFocusedIn(false)}
        onClick={() => setPinned((p) => !p)}
      >
        ?
      </button>
      {open &&
        createPortal(
          <div
            ref={tip}
            id={id.current}
            role="tooltip"
            class="help-tip"
            onMouseEnter={() => setHovered(true)}
            onMouseLeave={() => setHovered(false)}
          >
            {children}
          </div>,
          document.body,
        )}
    </>
  );
}
