import { afterEach, describe, expect, it } from "vitest";
import { inspecting } from "./front";
import { audioKey, imageKey, stageKeyIgnored, videoKey } from "./stageKeys";

type Mods = { shift?: boolean; ctrl?: boolean; alt?: boolean; meta?: boolean };
function press(key: string, code: string, m: Mods = {}, target?: EventTarget): KeyboardEvent {
  const e = new KeyboardEvent("keydown", {
    key,
    code,
    shiftKey: m.shift,
    ctrlKey: m.ctrl,
    altKey: m.alt,
    metaKey: m.meta,
    bubbles: true,
  });
  if (target) Object.defineProperty(e, "target", { value: target });
  return e;
}

afterEach(() => {
  inspecting.value = null;
  document.body.innerHTML = "";
});

describe("the video comparator's keys", () => {
  it.each([
    ["k", "KeyK", {}, { act: "cycle" }],
    ["B", "KeyB", { shift: true }, { act: "block", side: 1 }],
    ["A", "KeyA", { shift: true }, { act: "block", side: 0 }],
    [" ", "Space", { shift: true }, null],
    ["K", "KeyK", { shift: true }, null],
    ["å", "KeyA", { alt: true }, { act: "match", side: 0 }],
    ["b", "KeyB", { ctrl: true }, { act: "follow", side: 1 }],
    ["b", "KeyB", { meta: true }, { act: "follow", side: 1 }],
    ["l", "KeyL", { alt: true }, null],
    [" ", "Space", {}, { act: "play" }],
    ["a", "KeyA", {}, { act: "hear", side: 0 }],
    ["l", "KeyL", {}, { act: "link" }],
    ["x", "KeyX", {}, null],
  ] as const)("%j (%s) with %o", (key, code, mods, want) => expect(videoKey(press(key, code, mods))).toEqual(want));
});

describe("the sound comparator's keys", () => {
  it.each([
    ["a", "KeyA", { alt: true }, { act: "match", side: 0 }],
    ["b", "KeyB", { ctrl: true }, { act: "follow", side: 1 }],
    ["B", "KeyB", { shift: true }, { act: "hear", side: 1 }],
    [" ", "Space", {}, { act: "play" }],
    ["L", "KeyL", { shift: true }, { act: "link" }],
    [" ", "Space", { ctrl: true }, null],
    ["k", "KeyK", {}, null],
  ] as const)("%j (%s) with %o", (key, code, mods, want) => expect(audioKey(press(key, code, mods))).toEqual(want));
});

describe("the picture comparator's keys", () => {
  it.each([
    ["1", "Digit1", {}, { act: "framing", framing: "fit" }],
    ["@", "Digit2", { shift: true }, { act: "framing", framing: "fill" }],
    ["3", "Digit3", {}, { act: "framing", framing: "actual" }],
    ["1", "Numpad1", {}, null],
    [" ", "Space", {}, { act: "blink" }],
    ["n", "KeyN", {}, { act: "blink" }],
    ["l", "KeyL", {}, { act: "link" }],
    ["l", "KeyL", { ctrl: true }, null],
  ] as const)("%j (%s) with %o", (key, code, mods, want) => expect(imageKey(press(key, code, mods))).toEqual(want));
});

describe("the key rule", () => {
  it("leaves text fields, guarded controls, players and anything in front alone", () => {
    document.body.innerHTML =
      '<input id="field"><div class="kbd-guard"><span id="inside"></span></div><video id="player"></video><button id="plain"></button>';
    const at = (id: string) => document.getElementById(id)!;
    expect(stageKeyIgnored(press(" ", "Space", {}, at("field")))).toBe(true);
    expect(stageKeyIgnored(press(" ", "Space", {}, at("inside")))).toBe(true);
    expect(stageKeyIgnored(press(" ", "Space", {}, at("player")))).toBe(true);
    expect(stageKeyIgnored(press(" ", "Space", {}, at("plain")))).toBe(false);
    inspecting.value = { media: { id: "m", path: "/p.png", kind: "IMAGE" }, title: "A" };
    expect(stageKeyIgnored(press(" ", "Space", {}, at("plain")))).toBe(true);
  });
});
