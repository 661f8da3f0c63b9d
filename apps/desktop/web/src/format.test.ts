import { describe, expect, it } from "vitest";
import { formatBytes, formatTime } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [3 * 1024 ** 5, "3072.0 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("formatTime", () => {
  it.each([
    [0, "-:--"],
    [-3, "-:--"],
    [Number.NaN, "-:--"],
    [Number.POSITIVE_INFINITY, "-:--"],
    [0.4, "0:00"],
    [59.9, "0:59"],
    [60, "1:00"],
    [3725, "62:05"],
  ])("%d seconds read %s", (seconds, text) => expect(formatTime(seconds)).toBe(text));
});
