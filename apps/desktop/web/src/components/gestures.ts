// Zoom and pan gestures of one element, normalised: Ctrl with the wheel and the web
// engine's pinch zoom about a point (client coordinates); the wheel alone pans. The
// listeners are attached once while enabled and always call the latest handlers:
// re-attaching them during a pinch would reset the remembered scale and the zoom would run
// away.
import { type RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";

export type OnZoom = (factor: number, clientX: number, clientY: number) => void;
export type OnPan = (dx: number, dy: number) => void;

// The pinch events WebKit sends; not in the DOM's own types.
interface GestureEvent extends UIEvent {
  scale: number;
  clientX: number;
  clientY: number;
}

export function attachGestures(element: HTMLElement, zoom: OnZoom, pan: OnPan): () => void {
  let remembered = 1;
  const wheel = (e: WheelEvent) => {
    e.preventDefault();
    if (e.ctrlKey) zoom(Math.exp(-e.deltaY * 0.005), e.clientX, e.clientY);
    else pan(-e.deltaX, -e.deltaY);
  };
  const reset = () => {
    remembered = 1;
  };
  const change = (e: Event) => {
    const g = e as GestureEvent;
    e.preventDefault();
    if (!g.scale || !remembered) return;
    zoom(g.scale / remembered, g.clientX, g.clientY);
    remembered = g.scale;
  };
  element.addEventListener("wheel", wheel, { passive: false });
  element.addEventListener("gesturestart", reset);
  element.addEventListener("gestureend", reset);
  element.addEventListener("gesturechange", change);
  return () => {
    element.removeEventListener("wheel", wheel);
    element.removeEventListener("gesturestart", reset);
    element.removeEventListener("gestureend", reset);
    element.removeEventListener("gesturechange", change);
  };
}

export function useGestures(
  element: RefObject<HTMLElement | null>,
  onZoom: OnZoom,
  onPan: OnPan,
  enabled = true,
): void {
  const latest = useRef({ onZoom, onPan });
  latest.current = { onZoom, onPan };
  useEffect(() => {
    const el = element.current;
    if (!enabled || !el) return;
    return attachGestures(
      el,
      (f, x, y) => latest.current.onZoom(f, x, y),
      (dx, dy) => latest.current.onPan(dx, dy),
    );
  }, [element, enabled]);
}
