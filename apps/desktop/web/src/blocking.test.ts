import { describe, expect, it } from "vitest";
import { type Blocked, blockingLabel, nextBlocking, NONE_BLOCKED, toggleBlocked } from "./blocking";

const AB = ["A", "B"] as const;

describe("the blocking cycle", () => {
  it("K four times from the start walks none, A, B, both and back, naming the next step", () => {
    let b: Blocked = NONE_BLOCKED;
    const seen: [Blocked, string][] = [];
    for (let i = 0; i < 4; i++) {
      seen.push([b, blockingLabel(b, AB)]);
      b = nextBlocking(b);
    }
    expect(seen).toEqual([
      [[false, false], "Block A"],
      [[true, false], "Block B"],
      [[false, true], "Block both"],
      [[true, true], "Show both"],
    ]);
    expect(b).toEqual(NONE_BLOCKED);
  });

  it("Shift+B from the start blocks only B, and K goes on from there", () => {
    const b = toggleBlocked(NONE_BLOCKED, 1);
    expect(b).toEqual([false, true]);
    expect(blockingLabel(b, AB)).toBe("Block both");
    expect(nextBlocking(b)).toEqual([true, true]);
    expect(toggleBlocked(toggleBlocked(b, 0), 1)).toEqual([true, false]);
  });
});
