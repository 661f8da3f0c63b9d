import { describe, expect, it } from "vitest";
import { displayTitle, fnv32, letterName, maskOwnName, pseudonyms, shownContent, swapSides } from "./blind";
import { candidate } from "./testing/bridge";

describe("letter names", () => {
  it("run as spreadsheet columns and never out", () => {
    expect([0, 25, 26, 27, 701, 702].map(letterName)).toEqual(["A", "Z", "AA", "AB", "ZZ", "AAA"]);
  });

  it("give the 703rd candidate in hash order AAA", () => {
    const list = Array.from({ length: 703 }, (_, i) => ({ id: `cand-${i}` }));
    const names = pseudonyms(list, "salt");
    const last = [...list].sort((a, b) => fnv32("salt" + b.id) - fnv32("salt" + a.id))[0];
    expect(names.get(last.id)).toBe("AAA");
    expect(new Set(names.values()).size).toBe(703);
  });

  it("depend only on the set of ids", () => {
    const a = pseudonyms([{ id: "x" }, { id: "y" }, { id: "z" }], "s");
    const b = pseudonyms([{ id: "z" }, { id: "x" }, { id: "y" }], "s");
    expect(b).toEqual(a);
  });

  it("title a candidate without one as Candidate ?", () => {
    const c = candidate("cand-1", { title: "Oak chair" });
    expect(displayTitle(c, true, new Map())).toBe("Candidate ?");
    expect(displayTitle(c, true, new Map([["cand-1", "B"]]))).toBe("Candidate B");
    expect(displayTitle(c, false, new Map())).toBe("Oak chair");
  });

  it("hash with FNV-1a over UTF-16 code units", () => {
    expect(fnv32("")).toBe(0x811c9dc5);
    expect(fnv32("a")).toBe(0xe40c292c);
  });

  it("swap sides for about half of the pairs", () => {
    let swapped = 0;
    const id = (i: number) => `cand-${fnv32(String(i)).toString(16)}`;
    for (let i = 0; i < 400; i++) if (swapSides(id(i), id(i + 400), "salt")) swapped++;
    expect(swapped).toBeGreaterThan(150);
    expect(swapped).toBeLessThan(250);
  });
});

describe("the name a candidate's text repeats under blind", () => {
  const row = candidate("cand-1", { title: "Halworth", content: "Halworth,3 beds,garden" });
  it.each([
    ["a table row's name field", "Halworth,3 beds,garden", "Candidate B,3 beds,garden"],
    ["every occurrence, in any case", "HALWORTH or halworth.", "Candidate B or Candidate B."],
    ["a JSON record's value", '{"name": "Halworth", "beds": 3}', '{"name": "Candidate B", "beds": 3}'],
    ["not inside a longer word", "Halworthshire, New-Halworth", "Halworthshire, New-Candidate B"],
    ["text without the name", "3 beds, garden", "3 beds, garden"],
  ])("masks %s", (_, text, want) => {
    expect(maskOwnName(text, row, "Candidate B")).toBe(want);
  });

  it("treats the name as plain text, not a pattern", () => {
    const odd = candidate("cand-2", { title: "A+B (2)" });
    expect(maskOwnName("A+B (2), AAB (2)", odd, "Option A")).toBe("Option A, AAB (2)");
  });

  it("masks only under blind, and keeps the rest of the material", () => {
    expect(shownContent(row, true, "Option A")).toBe("Option A,3 beds,garden");
    expect(shownContent(row, false, "Option A")).toBe("Halworth,3 beds,garden");
    expect(shownContent(candidate("cand-3", { content: "  " }), true, "x")).toBeNull();
  });
});
