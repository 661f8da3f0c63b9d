import { describe, expect, it, vi } from "vitest";
import { attachGestures } from "./gestures";

// happy-dom's events lack the pointer and modifier fields, so they are set by hand.
function event(type: string, fields: Record<string, unknown>): Event {
  return Object.assign(new Event(type, { cancelable: true }), fields);
}
function gesture(type: string, scale: number, x = 0, y = 0): Event {
  return event(type, { scale, clientX: x, clientY: y });
}

describe("gesture normalisation", () => {
  it("Ctrl with the wheel zooms about the pointer; the wheel alone pans; both are consumed", () => {
    const el = document.createElement("div");
    const zoom = vi.fn();
    const pan = vi.fn();
    attachGestures(el, zoom, pan);
    const zoomWheel = event("wheel", { deltaX: 0, deltaY: -100, ctrlKey: true, clientX: 30, clientY: 40 });
    el.dispatchEvent(zoomWheel);
    const panWheel = event("wheel", { deltaX: 5, deltaY: 7, ctrlKey: false });
    el.dispatchEvent(panWheel);
    expect(zoom).toHaveBeenCalledTimes(1);
    const [factor, x, y] = zoom.mock.calls[0];
    expect(factor).toBeCloseTo(Math.exp(0.5));
    expect([x, y]).toEqual([30, 40]);
    expect(pan).toHaveBeenCalledWith(-5, -7);
    expect(zoomWheel.defaultPrevented && panWheel.defaultPrevented).toBe(true);
  });

  it("a pinch's cumulative scale becomes step factors, reset at each start", () => {
    const el = document.createElement("div");
    const zoom = vi.fn();
    attachGestures(el, zoom, vi.fn());
    el.dispatchEvent(gesture("gesturestart", 1));
    el.dispatchEvent(gesture("gesturechange", 1.5, 10, 20));
    el.dispatchEvent(gesture("gesturechange", 3, 10, 20));
    el.dispatchEvent(gesture("gesturechange", 0));
    el.dispatchEvent(gesture("gestureend", 3));
    el.dispatchEvent(gesture("gesturestart", 1));
    el.dispatchEvent(gesture("gesturechange", 0.5));
    expect(zoom.mock.calls.map((c) => c[0])).toEqual([1.5, 2, 0.5]);
    expect(zoom.mock.calls[0].slice(1)).toEqual([10, 20]);
  });

  it("detaching stops every listener", () => {
    const el = document.createElement("div");
    const zoom = vi.fn();
    const detach = attachGestures(el, zoom, vi.fn());
    detach();
    el.dispatchEvent(event("wheel", { deltaX: 0, deltaY: 1, ctrlKey: true }));
    expect(zoom).not.toHaveBeenCalled();
  });
});
