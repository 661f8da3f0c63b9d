import { describe, expect, it } from "vitest";
import { formatBytes, formatTime, formatValue, humanKey, wordsOf } from "./format";
import { quotedPrice } from "./testing/bridge";
import type { AttrValue } from "./types";

describe("formatValue", () => {
  const cases: [AttrValue, string][] = [
    [{ type: "currency", value: { minor_units: 234000, code: "GBP" } }, "£2,340"],
    [{ type: "currency", value: { minor_units: 74049, code: "GBP" } }, "£740"],
    [{ type: "currency", value: { minor_units: 50000, code: "JPY" } }, "JP¥500"],
    // Not a code the formatter knows how to read: the amount with the code as text.
    [{ type: "currency", value: { minor_units: 234000, code: "POUNDS" } }, "2,340 POUNDS"],
    [{ type: "currency", value: { minor_units: 1500, code: "" } }, "15"],
    [{ type: "duration", value: { seconds: 221 } }, "3:41"],
    [{ type: "duration", value: { seconds: 3600 } }, "60:00"],
    [{ type: "duration", value: { seconds: 86400 } }, "1 day"],
    [{ type: "duration", value: { seconds: 13 * 86400 } }, "13 days"],
    [{ type: "duration", value: { seconds: 14 * 86400 } }, "2 weeks"],
    [{ type: "boolean", value: true }, "Yes"],
    [{ type: "boolean", value: false }, "No"],
    [{ type: "rating", value: { value: 4, out_of: 5 } }, "4/5"],
    [{ type: "number", value: 1234.5678 }, "1,234.568"],
    [{ type: "date", value: "2024-03-01" }, "2024-03-01"],
    [{ type: "text", value: "Blue" }, "Blue"],
  ];
  it.each(cases)("%j reads %s", (value, text) => {
    expect(formatValue(value)).toBe(text);
  });
});

describe("wordsOf", () => {
  const base = quotedPrice({ before: "It costs ", quote: " £740 a month ", after: "." });
  it("prefers the correction, then the quote, then the text around it, then the value", () => {
    expect(wordsOf({ ...base, user_override: { type: "text", value: "£700" } })).toEqual({
      text: "£700",
      voice: "corrected",
    });
    expect(wordsOf(base)).toEqual({ text: "£740 a month", voice: "document" });
    const around = { ...base.provenance!, quote: " \u00a0\n" };
    expect(wordsOf({ ...base, provenance: around })).toEqual({ text: "It costs .", voice: "document" });
    const empty = { document: "brief.pdf", before: "", quote: "", after: "" };
    expect(wordsOf({ ...base, provenance: empty })).toEqual({ text: "£740", voice: "parsed" });
  });
});

describe("humanKey", () => {
  it("writes a key as words", () => expect(humanKey("lead_time")).toBe("Lead time"));
});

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
