import { describe, expect, it } from "vitest";
import { corresponds } from "./pairing";
import type { MediaItem, MediaKind } from "./types";

const item = (path: string, kind: MediaKind = "AUDIO"): MediaItem => ({ id: path, path, kind });

describe("corresponds", () => {
  const left = [item("/a/track.mp3"), item("/a/intro.mp3"), item("/a/extra.mp3")];
  const right = [item("/b/other.wav"), item("/b/track.wav")];

  it("matches by name, then by index", () => {
    const rules = ["by_name", "by_index"] as const;
    expect(corresponds(rules, left, right, 0)).toBe(1);
    expect(corresponds(rules, left, right, 1)).toBe(1);
    expect(corresponds(rules, left, right, 2)).toBeNull();
    expect(corresponds(rules, left, right, 5)).toBeNull();
  });

  it("prefers the same name to the same stem, and a leading dot starts no extension", () => {
    const to = [item("/b/TRACK.wav"), item("/b/track.mp3"), item("/b/.hidden")];
    expect(corresponds(["by_name"], left, to, 0)).toBe(1);
    expect(corresponds(["by_name"], [item("/a/.hidden")], to, 0)).toBe(2);
  });

  it("by kind only when each side holds exactly one of the kind", () => {
    const from = [item("/a/clip.mp4", "VIDEO"), item("/a/x.wav", "AUDIO")];
    const to = [item("/b/a.wav", "AUDIO"), item("/b/b.mp4", "VIDEO")];
    expect(corresponds(["by_kind"], from, to, 0)).toBe(1);
    expect(corresponds(["by_kind"], from, [...to, item("/b/c.mp4", "VIDEO")], 0)).toBeNull();
  });

  it("resolves nothing without rules", () => {
    expect(corresponds([], left, right, 0)).toBeNull();
  });
});
