// The comparators' shortcuts, listened for on the whole page. A press is left alone when it
// belongs to text being typed, to a control marked "kbd-guard" (such as a note field in
// the pair), to a player's own controls, or when anything stands in front of the screen.
// Each comparator listens only while it shows the pair on stage.
import { useEffect } from "preact/hooks";
import { somethingIsInFront } from "./front";
import { aimedAtMedia, aimedAtText } from "./keys";
import type { Side } from "./levels";

export function stageKeyIgnored(e: KeyboardEvent): boolean {
  const t = e.target;
  if (aimedAtText(t) || aimedAtMedia(t)) return true;
  if (t instanceof Element && t.closest(".kbd-guard")) return true;
  return somethingIsInFront();
}

// Listens on the whole page while the comparator is drawn: a press the rule lets through
// and `read` understands is acted on, and its default (a focused button's click, the
// page's scroll) suppressed.
export function useStageKeys<K>(read: (e: KeyboardEvent) => K | null, act: (key: K) => void): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || stageKeyIgnored(e)) return;
      const key = read(e);
      if (key === null) return;
      e.preventDefault();
      act(key);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
}

// The physical key A or B, as a side.
function physicalSide(e: KeyboardEvent): Side | null {
  return e.code === "KeyA" ? 0 : e.code === "KeyB" ? 1 : null;
}

function letter(e: KeyboardEvent): string {
  return e.key.length === 1 ? e.key.toLowerCase() : "";
}

function letterSide(e: KeyboardEvent): Side | null {
  const l = letter(e);
  return l === "a" ? 0 : l === "b" ? 1 : physicalSide(e);
}

function isSpace(e: KeyboardEvent): boolean {
  return e.code === "Space" || e.key === " ";
}

export type AudioKey = { act: "match" | "follow" | "hear"; side: Side } | { act: "play" | "link" };

// With Alt, Control or Meta held a press does what its row says and nothing else; Shift
// does not change the meaning of a key.
export function audioKey(e: KeyboardEvent): AudioKey | null {
  if (e.altKey) {
    const side = physicalSide(e);
    return side === null ? null : { act: "match", side };
  }
  if (e.ctrlKey || e.metaKey) {
    const side = physicalSide(e);
    return side === null ? null : { act: "follow", side };
  }
  if (isSpace(e)) return { act: "play" };
  if (letter(e) === "l") return { act: "link" };
  const side = letterSide(e);
  return side === null ? null : { act: "hear", side };
}

export type VideoKey = AudioKey | { act: "block"; side: Side } | { act: "cycle" };

// As for sound, and Shift with A or B blacks out a pane: with any modifier held a press
// does its own row only (Shift with Space does nothing).
export function videoKey(e: KeyboardEvent): VideoKey | null {
  const side = physicalSide(e);
  if (e.altKey) return side === null ? null : { act: "match", side };
  if (e.ctrlKey || e.metaKey) return side === null ? null : { act: "follow", side };
  if (e.shiftKey) {
    const s = letterSide(e);
    return s === null ? null : { act: "block", side: s };
  }
  if (letter(e) === "k") return { act: "cycle" };
  if (isSpace(e)) return { act: "play" };
  const s = letterSide(e);
  if (s !== null) return { act: "hear", side: s };
  if (letter(e) === "l") return { act: "link" };
  return null;
}

export type ImageKey = { act: "framing"; framing: "fit" | "fill" | "actual" } | { act: "blink" | "link" };

const FRAMINGS = { Digit1: "fit", Digit2: "fill", Digit3: "actual" } as const;

export function imageKey(e: KeyboardEvent): ImageKey | null {
  if (e.metaKey || e.ctrlKey || e.altKey) return null;
  const framing = FRAMINGS[e.code as keyof typeof FRAMINGS];
  if (framing) return { act: "framing", framing };
  if (isSpace(e) || letter(e) === "n") return { act: "blink" };
  if (letter(e) === "l") return { act: "link" };
  return null;
}
