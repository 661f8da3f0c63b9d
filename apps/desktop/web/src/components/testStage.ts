// Helpers shared by the comparators' tests: a stand-in bridge, items, and key presses on
// the window.
import { fireEvent } from "@testing-library/preact";
import type { Bridge } from "../shell";
import type { MediaItem } from "../types";

export function installBridge(invoke: Bridge["invoke"] = async () => null): void {
  window.__PARIMONDE__ = {
    invoke,
    service: async () => null,
    listen: () => () => {},
    assetUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    mediaUrl: (p) => `http://127.0.0.1:8123/asset/0123abcd/${encodeURIComponent(p)}`,
  };
}

export function item(id: string, kind: MediaItem["kind"], path = `/media/${id}`): MediaItem {
  return { id, kind, path, missing: false };
}

type Mods = { shift?: boolean; ctrl?: boolean; alt?: boolean; meta?: boolean };

export function press(key: string, code: string, m: Mods = {}, target: Element | Document | Window = document.body): void {
  fireEvent.keyDown(target, { key, code, shiftKey: m.shift, ctrlKey: m.ctrl, altKey: m.alt, metaKey: m.meta });
}

// Gives a media element a length and tells the page its metadata arrived.
export function loaded(el: HTMLMediaElement, duration: number, extra: Record<string, number> = {}): void {
  Object.defineProperty(el, "duration", { value: duration, configurable: true });
  for (const [k, v] of Object.entries(extra)) Object.defineProperty(el, k, { value: v, configurable: true });
  fireEvent.loadedMetadata(el);
}
