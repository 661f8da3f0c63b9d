import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { inspecting } from "../front";
import { playing } from "../media";
import { blind } from "../state";
import { fakeBridge, resetState } from "../testing/bridge";
import type { MediaItem } from "../types";
import { MediaFrame, MediaStrip, Thumb } from "./Media";

const item = (path: string, kind: MediaItem["kind"], more: Partial<MediaItem> = {}): MediaItem => ({
  id: path,
  path,
  kind,
  ...more,
});

beforeEach(() => {
  resetState();
  fakeBridge({ media_analysis: () => null });
  playing.value = null;
  inspecting.value = null;
});
afterEach(() => {
  cleanup();
  delete window.__PARIMONDE__;
});

describe("the media frame", () => {
  it("draws a camera-RAW picture as its file unless a preview exists", () => {
    const { container, rerender } = render(<MediaFrame media={item("/p/IMG_1.DNG", "IMAGE")} title="A" />);
    expect(container.querySelector(".extension")?.textContent).toBe("DNG");
    rerender(<MediaFrame media={item("/p/IMG_1.DNG", "IMAGE", { preview: "/c/p.jpg" })} title="A" />);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("asset://localhost/%2Fc%2Fp.jpg");
    fireEvent.click(container.querySelector(".image-frame")!);
    expect(inspecting.value?.title).toBe("A");
  });

  it("keeps its place for nothing and for a missing file", () => {
    render(<MediaFrame media={null} title="A" />);
    expect(screen.getByText("No media")).toBeTruthy();
    cleanup();
    render(<MediaFrame media={item("/p/a.png", "IMAGE", { missing: true })} title="A" />);
    expect(screen.getByText("File missing")).toBeTruthy();
  });

  it("plays one item at a time across audio and video", () => {
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
    vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockReturnValue(false);
    render(
      <>
        <MediaFrame media={item("/a/one.mp3", "AUDIO")} title="A" />
        <MediaFrame media={item("/a/two.mp3", "AUDIO")} title="B" />
        <MediaFrame media={item("/a/clip.mp4", "VIDEO")} title="C" />
      </>,
    );
    const [first, second] = screen.getAllByTitle("Play");
    fireEvent.click(first);
    expect(playing.value).toBe("/a/one.mp3");
    pause.mockClear();
    fireEvent.click(second);
    expect(playing.value).toBe("/a/two.mp3");
    expect(pause).toHaveBeenCalled();
    pause.mockClear();
    fireEvent.play(document.querySelector("video")!);
    expect(playing.value).toBe("/a/clip.mp4");
    expect(pause).toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});

describe("the thumbnail and the strip", () => {
  it("keeps a document's extension under blind but loses its path", () => {
    const doc = item("/secret/Brief.pdf", "DOCUMENT");
    const { container, rerender } = render(<Thumb media={doc} />);
    expect(container.textContent).toBe("PDF");
    expect(container.querySelector(".thumb")?.getAttribute("title")).toBe("/secret/Brief.pdf");
    blind.value = true;
    rerender(<Thumb media={doc} />);
    expect(container.textContent).toBe("PDF");
    expect(container.querySelector(".thumb")?.getAttribute("title") ?? "").toBe("");
  });

  it("draws nothing for one item and numbers three", () => {
    const { container, rerender } = render(
      <MediaStrip media={[item("/a.png", "IMAGE")]} at={0} onPick={() => {}} />,
    );
    expect(container.innerHTML).toBe("");
    const pick = vi.fn();
    const three = [
      item("/a.png", "IMAGE"),
      item("/b.png", "IMAGE", { size_bytes: 2048 }),
      item("/c.png", "IMAGE"),
    ];
    rerender(<MediaStrip media={three} at={1} onPick={pick} />);
    expect(container.querySelector(".strip-place")?.textContent).toBe("2 of 3 · 2.0 KB");
    fireEvent.click(screen.getByTitle("3 of 3"));
    expect(pick).toHaveBeenCalledWith(2);
  });
});
