import { describe, expect, it } from "vitest";
import { quotedPrice } from "../../testing/bridge";
import type { Material, Sided } from "../../types";
import { addressOf, decodedText, DRAWN, figureKeys, figuresOf, gone, readable, said, stagePair, toggled } from "./joining";

describe("sentences from the core", () => {
  it.each([
    ["the host refused: wrong code", "The host refused: wrong code."],
    ["  could not reach the host: connection refused  ", "Could not reach the host: connection refused."],
    ["Already a sentence.", "Already a sentence."],
    ["is it?", "Is it?"],
    ["stop!", "Stop!"],
    ["   ", ""],
    ["", ""],
    ["élan", "Élan."],
  ])("%j is shown as %j", (text, shown) => {
    expect(said(text)).toBe(shown);
  });

  it.each([
    ["the host refused: no such lease", true],
    ["The host refused: That pair is NO LONGER IN YOUR HANDS", true],
    ["could not reach the host: timed out", false],
    ["the host refused: no such desk", false],
  ])("%j is gone for good: %s", (text, isGone) => {
    expect(gone(text)).toBe(isGone);
  });
});

describe("a typed address", () => {
  it.each([
    ["127.0.0.1:40123", { host: "127.0.0.1", port: 40123 }],
    ["  studio.local:1  ", { host: "studio.local", port: 1 }],
    ["host:65535", { host: "host", port: 65535 }],
    ["127.0.0.1", null],
    ["127.0.0.1:", null],
    [":40123", null],
    ["host:0", null],
    ["host:65536", null],
    ["host:12ab", null],
    ["host:-1", null],
    ["::1:40123", null],
    ["a:b:40123", null],
  ])("%j reads %j", (typed, at) => {
    expect(addressOf(typed)).toEqual(at);
  });
});

describe("the senses a judge picks", () => {
  it("keeps them in their order whatever order they are ticked in", () => {
    const without = toggled(DRAWN, "IMAGE", false);
    expect(without).toEqual(["TEXT", "AUDIO", "VIDEO", "FIGURES"]);
    expect(toggled(without, "IMAGE", true)).toEqual(["TEXT", "IMAGE", "AUDIO", "VIDEO", "FIGURES"]);
    expect(toggled(toggled([], "FILES", true), "TEXT", true)).toEqual(["TEXT", "FILES"]);
  });
});

describe("a side's body", () => {
  it("lists every field but the figures in the order sent, null as not recorded", () => {
    const body = { title: "Lamp", attributes: [], weight_kg: null, tags: ["a", "b"], size: { w: 2 }, count: 3, ok: true };
    expect(readable(body)).toEqual([
      { name: "Title", text: "Lamp" },
      { name: "Weight kg", text: null },
      { name: "Tags", text: '["a","b"]' },
      { name: "Size", text: '{"w":2}' },
      { name: "Count", text: "3" },
      { name: "Ok", text: "true" },
    ]);
  });

  it.each([
    ["a list", [1, 2], [{ name: "Value", text: "[1,2]" }]],
    ["a plain value", "just text", [{ name: "Value", text: "just text" }]],
    ["null", null, []],
  ])("%s gives its one row or none", (_, body, rows) => {
    expect(readable(body)).toEqual(rows);
  });

  it("keeps each drawable figure and drops a malformed one alone", () => {
    const price = quotedPrice();
    const body = {
      attributes: [
        ["price", price],
        ["broken", { value: null }],
        ["cited", { ...price, provenance: { quote: "no document" } }],
        ["badref", { ...price, source_ref: 7 }],
        [3, price],
        ["lonely"],
        "not a pair",
        ["plain", { ...price, provenance: null, source_ref: null }],
      ],
    };
    expect(figuresOf(body).map(([k]) => k)).toEqual(["price", "plain"]);
    expect(figuresOf({ attributes: null })).toEqual([]);
    expect(figuresOf([["price", price]])).toEqual([]);
  });

  it("gives both cards the same figure rows, first side's first", () => {
    const p = quotedPrice();
    expect(figureKeys([["b", p], ["a", p]], [["c", p], ["b", p]])).toEqual(["b", "a", "c"]);
  });
});

const piece = (called: string, sense: Material["sense"], more: Partial<Material> = {}): Material => ({
  called,
  key: `key-${called}`,
  sense,
  size: 10,
  source: `data:image/png;base64,AAAA`,
  already_held: false,
  on_open: false,
  runs: false,
  ...more,
});
const side = (...material: Material[]): Sided => ({ candidate: "c", body: {}, material });

describe("the pair the stage draws", () => {
  it("takes A's pieces in order and, for each, B's, stopping at the first it can draw", () => {
    const left = side(piece("notes.txt", "TEXT"), piece("a.nef", "IMAGE"), piece("a.mp3", "AUDIO"), piece("a.png", "IMAGE"));
    const right = side(piece("b.png", "IMAGE"), piece("b.wav", "AUDIO"));
    expect(stagePair(left, right)?.map((m) => m.called)).toEqual(["a.mp3", "b.wav"]);
  });

  it("draws nothing for a piece that was not sent or kinds that differ", () => {
    expect(stagePair(side(piece("a.png", "IMAGE", { source: null })), side(piece("b.png", "IMAGE")))).toBeNull();
    expect(stagePair(side(piece("a.png", "IMAGE")), side(piece("b.mp4", "VIDEO")))).toBeNull();
  });
});

describe("text sent as a data address", () => {
  it.each([
    ["data:text/plain;base64," + btoa(String.fromCharCode(...new TextEncoder().encode("Grüße"))), "Grüße"],
    ["data:text/plain;base64,<b>", ""],
    ["data:text/plain;base64," + btoa("\xff\xfe"), ""],
    ["no comma at all", ""],
  ])("%j decodes to %j", (source, text) => {
    expect(decodedText(source)).toBe(text);
  });
});
