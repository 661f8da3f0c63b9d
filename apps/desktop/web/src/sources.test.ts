import { describe, expect, it } from "vitest";
import {
  confidenceLine,
  fileName,
  hueSeed,
  ownersOf,
  palette,
  placeOf,
  type RunBlock,
  sourceHue,
  sourcePalette,
  toggledHolders,
  walkRuns,
} from "./sources";

const block = (id: string, text: string, document = "d.pdf", cited = true): RunBlock => ({
  id,
  document,
  text,
  provenance: cited ? { document } : null,
  placed_by: "READER",
});

describe("walkRuns", () => {
  it("matches at or after the cursor, skips what is not there, and keeps the rest plain", () => {
    const content = "red blue red green";
    const runs = walkRuns(content, [block("1", "blue"), block("2", "red"), block("3", "pink"), block("4", ""), block("5", "green")]);
    expect(runs.map((r) => [r.text, r.block?.id ?? null])).toEqual([
      ["red ", null],
      ["blue", "1"],
      [" ", null],
      ["red", "2"], // the later "red", never the earlier one
      [" ", null],
      ["green", "5"],
    ]);
  });

  it("counts UTF-16 code units and leaves a tail", () => {
    const runs = walkRuns("😀 café!", [block("1", "café")]);
    expect(runs.map((r) => r.text)).toEqual(["😀 ", "café", "!"]);
  });
});

describe("hues", () => {
  it("hueSeed is FNV-1a over UTF-16 code units", () => {
    expect(hueSeed("")).toBe(0x811c9dc5);
    expect(hueSeed("a")).toBe(0xe40c292c);
    expect(hueSeed("foobar")).toBe(0xbf9cf968);
  });

  it("two documents sit 180° apart, the smaller seed at 205; one document gets 205", () => {
    const docs = ["a.pdf", "b.pdf"];
    const [first, second] = [...docs].sort((x, y) => hueSeed(x) - hueSeed(y));
    const hues = sourcePalette([...docs, "a.pdf"]);
    expect(hues.size).toBe(2);
    expect(hues.get(first)).toBe(205);
    expect(hues.get(second)).toBe(25);
    expect(Math.abs(hues.get(first)! - hues.get(second)!)).toBe(180);
    expect(sourcePalette(["only"]).get("only")).toBe(205);
    expect(sourcePalette([]).size).toBe(0);
    expect(sourceHue("absent", docs)).toBe(205);
  });

  it("a candidate's palette counts only the documents of cited blocks", () => {
    expect([...palette([block("1", "x", "cited"), block("2", "y", "typed", false)]).keys()]).toEqual(["cited"]);
  });
});

describe("owners and places", () => {
  it("maps holders to how they were placed, and a toggle hands the whole new list", () => {
    const among = [
      { id: "c1", blocks: [block("b", "t")] },
      { id: "c2", blocks: [{ ...block("b", "t"), placed_by: "USER" as const }] },
      { id: "c3", blocks: [block("other", "t")] },
    ];
    const owners = ownersOf("b", among);
    expect([...owners]).toEqual([
      ["c1", "READER"],
      ["c2", "USER"],
    ]);
    expect(toggledHolders(owners, "c3")).toEqual([
      { candidate: "c1", placed_by: "READER" },
      { candidate: "c2", placed_by: "USER" },
      { candidate: "c3", placed_by: "USER" },
    ]);
    expect(toggledHolders(new Map([["c1", "READER"]]), "c1")).toEqual([]);
  });

  it.each([
    [{ sheet: "Prices", page: 3 }, "sheet Prices · page 3"],
    [{ sheet: "", page: 0 }, "page 0"],
    [{ sheet: null, page: null }, ""],
    [{ sheet: "S" }, "sheet S"],
  ])("place of %o is %j", (p, text) => expect(placeOf(p)).toBe(text));

  it("names files and says how sure a recognised value is", () => {
    expect(["/a/b.pdf", "C:\\x\\y.docx", "plain", "dir/"].map(fileName)).toEqual(["b.pdf", "y.docx", "plain", ""]);
    expect(confidenceLine(0.934)).toBe("Read off the page, 93% sure");
    expect(confidenceLine(0.874)).toBe("Read off the page, 87% sure");
  });
});
