import { afterEach, describe, expect, it } from "vitest";
import { keyAction } from "./keys";

afterEach(() => {
  document.body.innerHTML = "";
});

function aimedAt(html: string): KeyboardEvent {
  document.body.innerHTML = html;
  const target = document.body.firstElementChild!;
  const e = new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true });
  Object.defineProperty(e, "target", { value: target });
  return e;
}

describe("the A/B screen's keys whatever holds focus", () => {
  it.each([
    ["a box just clicked", '<input type="checkbox">', "A"],
    ["a radio button", '<input type="radio">', "A"],
    ["a button", "<button>Blind</button>", "A"],
    ["a link", '<a href="#x">x</a>', "A"],
    ["a text field", '<input type="text">', null],
    ["a search field", '<input type="search">', null],
    ["a number field", '<input type="number">', null],
    ["a note", "<textarea></textarea>", null],
    ["a list, whose arrows choose", "<select><option>a</option></select>", null],
    ["a slider, whose arrows move it", '<input type="range">', null],
    ["editable text", '<div contenteditable="true">x</div>', null],
  ])("with %s focused", (_, html, want) => {
    expect(keyAction(aimedAt(html), { inFront: false, pinnedHelp: 0 })).toBe(want);
  });
});
