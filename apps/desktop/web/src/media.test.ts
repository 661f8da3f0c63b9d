import { describe, expect, it } from "vitest";
import { extensionOf, face, imageIsDisplayable, imageSrc, measuredLength, mediaSrc, relativePath } from "./media";
import { candidate, fakeBridge } from "./testing/bridge";
import type { MediaItem } from "./types";

const m = (path: string, kind: MediaItem["kind"], more: Partial<MediaItem> = {}): MediaItem => ({
  id: path,
  path,
  kind,
  ...more,
});

describe("media helpers", () => {
  it("sends sound and video to the players by the loopback address and the rest by the scheme", () => {
    fakeBridge({});
    const media = "http://127.0.0.1:8123/asset/0123abcd/";
    const scheme = "asset://localhost/";
    const cases: [MediaItem, string][] = [
      [m("/s/a b.wav", "AUDIO"), media + "%2Fs%2Fa%20b.wav"],
      [m("/s/c.webm", "VIDEO"), media + "%2Fs%2Fc.webm"],
      [m("/s/p.png", "IMAGE"), scheme + "%2Fs%2Fp.png"],
      [m("/s/t.txt", "TEXT"), scheme + "%2Fs%2Ft.txt"],
      [m("/s/d.pdf", "DOCUMENT"), scheme + "%2Fs%2Fd.pdf"],
      [m("/s/c.webm", "VIDEO", { src: "blob:own" }), "blob:own"],
    ];
    for (const [item, want] of cases) expect(mediaSrc(item), item.path).toBe(want);
    expect(imageSrc(m("/s/p.nef", "IMAGE", { preview: "/c/p.jpg" }))).toBe(scheme + "%2Fc%2Fp.jpg");
  });

  it("draws a camera-RAW picture only through its preview", () => {
    expect(imageIsDisplayable(m("/p/IMG_1.DNG", "IMAGE"))).toBe(false);
    expect(imageIsDisplayable(m("/p/IMG_1.DNG", "IMAGE", { preview: "/c/1.jpg" }))).toBe(true);
    expect(imageIsDisplayable(m("/p/photo.jpg", "IMAGE"))).toBe(true);
  });

  it("shows an extension only when it is one", () => {
    expect(extensionOf("/p/IMG_1.dng")).toBe("DNG");
    for (const path of ["/a.b/README", "/p/.profile", "/p/name.", "/p/name. x", "/p/f.abcdefghijk"]) {
      expect(extensionOf(path)).toBeNull();
    }
  });

  it("picks the first picture, else the first video, as the face", () => {
    const track = candidate("c", { media: [m("/t.mp3", "AUDIO"), m("/cover.jpg", "IMAGE")] });
    expect(face(track)?.path).toBe("/cover.jpg");
    const videos = candidate("d", {
      media: [m("/s.wav", "AUDIO"), m("/1.mp4", "VIDEO"), m("/2.mp4", "VIDEO")],
    });
    expect(face(videos)?.path).toBe("/1.mp4");
    expect(face(candidate("e"))).toBeNull();
  });

  it("writes a path relative to the folder the paths share", () => {
    expect(relativePath("a/b/Aurora/brief.txt", ["a/b/Aurora/brief.txt", "a/b/Harbor/brief.txt"])).toBe(
      "Aurora/brief.txt",
    );
    expect(relativePath("/x/y/file.txt")).toBe("file.txt");
  });
});

describe("a recording's length", () => {
  const audio = (id: string, path = `/r/${id}.ogg`): MediaItem => ({ id, path, kind: "AUDIO", missing: false });
  const seconds = (n: number) => ({
    value: { type: "duration" as const, value: { seconds: n } },
    source: "IMPORTED" as const,
    source_ref: null,
    provenance: null,
    confidence: null,
    review_state: "CONFIRMED" as const,
    user_override: null,
  });

  it("is the length the import measured, for a candidate's only recording", () => {
    const one = audio("m1");
    const two = [audio("m2"), audio("m3")];
    const list = [
      candidate("c1", { media: [one], attributes: [["duration", seconds(187)]] }),
      candidate("c2", { media: two, attributes: [["duration", seconds(60)]] }),
      candidate("c3", { media: [audio("m4")] }),
    ];
    expect(measuredLength(one, list)).toBe(187);
    expect(measuredLength(two[0], list)).toBeNull(); // which of the two it measured is unknown
    expect(measuredLength(audio("m4"), list)).toBeNull();
    expect(measuredLength(audio("elsewhere"), list)).toBeNull();
  });
});
