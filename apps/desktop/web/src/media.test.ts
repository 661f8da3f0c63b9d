import { describe, expect, it } from "vitest";
import { extensionOf, face, imageIsDisplayable, relativePath } from "./media";
import { candidate } from "./testing/bridge";
import type { MediaItem } from "./types";

const m = (path: string, kind: MediaItem["kind"], more: Partial<MediaItem> = {}): MediaItem => ({
  id: path,
  path,
  kind,
  ...more,
});

describe("media helpers", () => {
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
