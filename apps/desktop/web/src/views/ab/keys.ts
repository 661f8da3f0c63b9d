// Which key press on the A/B screen answers the pair, and which it must leave alone.
import { aimedAtMedia, aimedAtText } from "../../keys";

export type KeyAction = "A" | "B" | "equal" | "skip" | "up" | "down";

export interface KeyContext {
  inFront: boolean; // something stands in front of the pair
  pinnedHelp: number; // help explanations pinned open
}

const ACTIONS: Record<string, KeyAction> = {
  ArrowLeft: "A",
  ArrowRight: "B",
  "=": "equal",
  "+": "equal",
  Escape: "skip",
  ArrowUp: "up",
  ArrowDown: "down",
};

// The action of a key press, or null when the press is not the screen's. A held key
// answers nothing after its first press: only scrolling repeats.
export function keyAction(event: KeyboardEvent, context: KeyContext): KeyAction | null {
  if (context.inFront || event.defaultPrevented) return null;
  const target = event.target;
  if (aimedAtText(target) || aimedAtMedia(target)) return null;
  if (target instanceof Element && target.closest(".kbd-guard")) return null;
  if (event.metaKey || event.ctrlKey || event.altKey) return null;
  const action = ACTIONS[event.key];
  if (action === undefined) return null;
  if (event.repeat && action !== "up" && action !== "down") return null;
  // Escape belongs to a pinned explanation: the press closes it and is not a skip.
  if (action === "skip" && context.pinnedHelp > 0) return null;
  return action;
}

export const SCROLL_LINE = 40;

// A first press scrolls a quarter of the window, smoothly unless the system asks for
// reduced motion; a repeat scrolls one line at once.
export function scrollFor(event: KeyboardEvent, direction: "up" | "down"): ScrollToOptions {
  const sign = direction === "up" ? -1 : 1;
  if (event.repeat) return { top: sign * SCROLL_LINE, behavior: "instant" };
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  return { top: sign * Math.round(window.innerHeight / 4), behavior: reduced ? "instant" : "smooth" };
}
