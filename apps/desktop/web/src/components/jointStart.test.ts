import { afterEach, describe, expect, it, vi } from "vitest";
import { startTogether } from "./jointStart";

class Clip extends EventTarget {
  readyState = 1;
  play = vi.fn(async () => {});
}
const asPlayers = (c: Clip[]) => c as unknown as HTMLMediaElement[];

afterEach(() => vi.useRealTimers());

describe("starting two clips together", () => {
  it("a clip that never becomes ready holds the other back by at most two seconds", async () => {
    vi.useFakeTimers();
    const ready = new Clip();
    ready.readyState = 4;
    const stuck = new Clip();
    const started = startTogether(asPlayers([ready, stuck]));
    await vi.advanceTimersByTimeAsync(1999);
    expect(ready.play).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await started).toBe(true);
    expect(ready.play).toHaveBeenCalledTimes(1);
    expect(stuck.play).toHaveBeenCalledTimes(1);
  });

  it("starts as soon as the slow one can play, and not at all once abandoned", async () => {
    const a = new Clip();
    const b = new Clip();
    let stop = false;
    const started = startTogether(asPlayers([a, b]), () => stop);
    a.dispatchEvent(new Event("canplay"));
    stop = true;
    b.dispatchEvent(new Event("canplay"));
    expect(await started).toBe(true);
    expect(a.play).not.toHaveBeenCalled();
  });

  it("a refused start is reported", async () => {
    const a = new Clip();
    a.readyState = 4;
    a.play.mockRejectedValueOnce(new Error("NotAllowedError"));
    expect(await startTogether(asPlayers([a]))).toBe(false);
  });
});
