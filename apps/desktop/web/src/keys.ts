// Keyboard guards shared by every screen.
// A press aimed at a video or audio element belongs to its own controls (arrows, space)
// and must not also answer a comparison or drive a comparator.
export function aimedAtMedia(target: EventTarget | null): boolean {
  return target instanceof HTMLMediaElement;
}

// Whether a key press belongs to text being typed, where the key is the text's.
export function aimedAtText(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement
  );
}

// Inputs that are chosen or pressed rather than typed in: they have no undo of their own,
// so Ctrl-Z aimed at one is the window's.
const UNTYPED = new Set(["radio", "checkbox", "button", "submit", "reset", "range", "color", "file", "image"]);

// Whether the element undoes typing of its own (a text field, a number field, a list).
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
