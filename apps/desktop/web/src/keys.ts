// Keyboard guards shared by every screen.
// A press aimed at a video or audio element belongs to its own controls (arrows, space)
// and must not also answer a comparison or drive a comparator.
export function aimedAtMedia(target: EventTarget | null): boolean {
  return target instanceof HTMLMediaElement;
}

// Inputs that are chosen or pressed rather than typed in.
const UNTYPED = new Set(["radio", "checkbox", "button", "submit", "reset", "range", "color", "file", "image"]);

// Whether a key press belongs to the focused control: text being typed, a list or a slider,
// whose arrow keys choose its value. A box or a button that was just clicked does not take
// the keys, so the screen's keys go on working after a click.
export function aimedAtText(target: EventTarget | null): boolean {
  if (target instanceof HTMLInputElement) return !UNTYPED.has(target.type) || target.type === "range";
  return (
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    (target instanceof HTMLElement &&
      (target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null))
  );
}

// Whether the element undoes typing of its own (a text field, a number field, a list);
// Ctrl-Z aimed at anything else is the window's.
export function undoesItsOwn(target: EventTarget | null): boolean {
  return aimedAtText(target) && !(target instanceof HTMLInputElement && UNTYPED.has(target.type));
}

// On the key-down of answer buttons: a held Enter or Space activates the button once,
// not on every repeat.
export function heldActivation(event: KeyboardEvent) {
  if (event.repeat && (event.key === "Enter" || event.key === " ")) event.preventDefault();
}

export interface KeyLabels {
  mod: string;
  alt: string;
}

// Only the labels follow the platform; every binding takes Command or Control.
export function platformKeyLabels(userAgent: string = navigator.userAgent): KeyLabels {
  return /mac|iphone|ipad/i.test(userAgent) ? { mod: "⌘", alt: "⌥" } : { mod: "Ctrl ", alt: "Alt " };
}
