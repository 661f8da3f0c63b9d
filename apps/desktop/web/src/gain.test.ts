import { afterEach, describe, expect, it, vi } from "vitest";
import { gainOf, route, writeLevel } from "./gain";

// A player that answers a reload with the event the asset channel would cause.
class FakePlayer extends EventTarget {
  crossOrigin: string | null = null;
  currentTime = 12.5;
  paused = false;
  volume = 1;
  loads: (string | null)[] = [];
  constructor(private readonly answer: "loadeddata" | "error") {
    super();
  }
  removeAttribute(name: string) {
    if (name === "crossorigin") this.crossOrigin = null;
  }
  load() {
    this.loads.push(this.crossOrigin);
    this.currentTime = 0;
    if (this.crossOrigin !== null) queueMicrotask(() => this.dispatchEvent(new Event(this.answer)));
  }
  play = vi.fn(async () => {});
}

const asPlayer = (p: FakePlayer) => p as unknown as HTMLMediaElement;

afterEach(() => vi.unstubAllGlobals());

describe("routing a player through a gain node", () => {
  it("a refused cross-origin reload leaves the player as it was, playing on, with no node", async () => {
    const p = new FakePlayer("error");
    expect(await route(asPlayer(p))).toBeNull();
    expect(p.loads).toEqual(["anonymous", null]);
    expect(p.crossOrigin).toBeNull();
    expect(p.currentTime).toBe(12.5);
    expect(p.play).toHaveBeenCalled();
    expect(gainOf(asPlayer(p))).toBeNull();
    writeLevel(asPlayer(p), 1.445);
    expect(p.volume).toBe(1); // a volume stops at full
    writeLevel(asPlayer(p), 0.4);
    expect(p.volume).toBe(0.4);
  });

  it("routes once through one graph, keeping the position, and writes levels to the node", async () => {
    const connect = vi.fn();
    const node = { gain: { value: 1 }, connect };
    const graph = {
      createMediaElementSource: vi.fn(() => ({ connect })),
      createGain: vi.fn(() => node),
      resume: vi.fn(async () => {}),
      destination: {},
    };
    const made = vi.fn(function () {
      return graph;
    });
    vi.stubGlobal("AudioContext", made);
    const p = new FakePlayer("loadeddata");
    p.volume = 0;
    const got = await route(asPlayer(p));
    expect(got).toBe(node);
    expect(p.currentTime).toBe(12.5);
    expect(await route(asPlayer(p))).toBe(node);
    expect(graph.createGain).toHaveBeenCalledTimes(1);
    writeLevel(asPlayer(p), 1.445);
    expect(node.gain.value).toBe(1.445);
    expect(p.volume).toBe(1);
    // A second player joins the same graph.
    await route(asPlayer(new FakePlayer("loadeddata")));
    expect(made).toHaveBeenCalledTimes(1);
  });
});
